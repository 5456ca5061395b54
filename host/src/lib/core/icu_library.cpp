// ICU loaded when first needed (icu_library.h).
#include "icu_library.h"

#include <dlfcn.h>

#include <unicode/uvernum.h>

#include "zkhost/core/strings.h"

namespace zkhost::icu {

namespace {

// A name as ICU's headers spell it once renamed for this version ("u_strFoldCase_72").
#define ZK_ICU_TEXT(x) #x
#define ZK_ICU_NAME(x) ZK_ICU_TEXT(x)

template <class F>
void lookUp(void* library, const char* name, F& function) {
  if (library) function = reinterpret_cast<F>(dlsym(library, name));
}

Functions load() {
  Functions f;
  // The libraries of the version the host was built with, as the package installs them.
  void* common = dlopen("libicuuc.so." ZK_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
  void* formats = dlopen("libicui18n.so." ZK_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
  lookUp(common, ZK_ICU_NAME(u_strFoldCase), f.strFoldCase);
  if (f.strFoldCase) {
    lookUp(formats, ZK_ICU_NAME(unum_open), f.numberFormatOpen);
    lookUp(formats, ZK_ICU_NAME(unum_getSymbol), f.numberFormatSymbol);
    lookUp(formats, ZK_ICU_NAME(unum_close), f.numberFormatClose);
  }
  if (!f.numberFormatOpen || !f.numberFormatSymbol || !f.numberFormatClose)
    f.numberFormatOpen = nullptr, f.numberFormatSymbol = nullptr, f.numberFormatClose = nullptr;
  return f;
}

#undef ZK_ICU_NAME
#undef ZK_ICU_TEXT

}  // namespace

const Functions& functions() {
  static const Functions loaded = load();
  return loaded;
}

}  // namespace zkhost::icu

void zkhost::loadUnicodeLibraries() { icu::functions(); }
