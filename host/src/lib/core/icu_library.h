// ICU, loaded the first time a text needs it (a name folded past ASCII, the
// marks of a language's numbers) rather than at every start of the program:
// its libraries are the largest the host links, and most commands never
// call them. The functions are ICU's own C interface, looked up under their
// versioned names.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace zkhost::icu {

struct Functions {
  decltype(&u_strFoldCase) strFoldCase = nullptr;
  decltype(&unum_open) numberFormatOpen = nullptr;
  decltype(&unum_getSymbol) numberFormatSymbol = nullptr;
  decltype(&unum_close) numberFormatClose = nullptr;
};

// ICU's functions, loaded on the first call; each null when its library
// cannot be loaded (the callers then keep to ASCII and to ".").
const Functions& functions();

}  // namespace zkhost::icu
