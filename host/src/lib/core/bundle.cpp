// Bundles: a folder with a shared library and its Resources/, string tables
// per language, and the language this process shows.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "zkhost/core/bundle.h"
#include "zkhost/core/strings.h"

#include <nlohmann/json.hpp>

namespace zkhost {

namespace fs = std::filesystem;

// --- String table parser ------------------------------------------------------------

namespace {

// A cursor over one line. i only moves forward, except where quoted steps back from a half pair,
// and it never passes the end of s. The parser holds a view, so the text must outlive it.
struct LineParser {
  std::string_view s;
  std::size_t i = 0;
  std::string error;

  void skipSpace() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  // The character c, with blank space around it.
  bool expect(char c, const char* message) {
    skipSpace();
    if (i >= s.size() || s[i] != c) return fail(message);
    ++i;
    skipSpace();
    return true;
  }
  bool fail(std::string message) {
    // The first message stays, since it names the place where the line went wrong.
    if (error.empty()) error = std::move(message);
    return false;
  }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Reads four digits at i and moves past them only when all four are good. Each digit shifts the
  // value by four bits: "00E9" goes 0, 0, 0xE, 0xE9. The subtraction cannot wrap because i is at
  // most s.size().
  bool hex4(char32_t& v) {
    if (s.size() - i < 4) return fail("\\u needs four hex digits");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hexValue(s[i + static_cast<std::size_t>(k)]);
      if (h < 0) return fail("\\u needs four hex digits");
      v = (v << 4) | static_cast<char32_t>(h);
    }
    i += 4;
    return true;
  }
  // A quoted string at i; its text, escapes resolved, goes to out.
  bool quoted(std::string& out, const char* what) {
    if (i >= s.size() || s[i] != '"') return fail(std::string("expected a quoted ") + what);
    ++i;
    // Text is appended to out, so the caller passes an empty string; after a failure it holds the
    // part read so far. A backslash at the very end leaves the loop and counts as an unterminated
    // string.
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case 'u':
        case 'U': {
          char32_t v;
          if (!hex4(v)) return false;
          if (v >= 0xD800 && v <= 0xDBFF && s.size() - i >= 6 && s[i] == '\\' && (s[i + 1] == 'u' || s[i + 1] == 'U')) {
            std::size_t save = i;
            i += 2;
            char32_t low;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF)
              v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            else
              i = save;  // not a pair: the high half stands alone
          }
          appendUtf8(out, v);  // a lone surrogate becomes U+FFFD
          break;
        }
        default:
          return fail(std::string("unknown escape \\") + e);
      }
    }
    return fail(std::string("unterminated ") + what);
  }
};

}  // namespace

// Works line by line, so that a mistake costs only its own line: it is noted with its number,
// counted from 1, and the lines after it are still read. Only an open block comment carries over
// from one line to the next. The caller gets all good entries together with the errors.
std::map<std::string, std::string> parseStringsTable(std::string_view text, std::vector<StringsTableError>& errors) {
  std::map<std::string, std::string> table;
  // A byte order mark is neither blank space nor a quote, so left in place it would spoil the
  // first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool inComment = false;
  int commentLine = 0;  // where the open block comment began
  int lineNo = 0;
  std::size_t start = 0;
  // The last line sets start to text.size() + 1, which ends the loop. Text that ends in a line
  // break yields one more, empty line: for "a\n" the starts are 0 and 2, then 3 stops it.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++lineNo;
    start = end + 1;
    if (!isValidUtf8(line)) {
      errors.push_back({lineNo, "invalid UTF-8"});
      continue;
    }
    LineParser p{line, 0, {}};
    // Comments and blank space first; a line may hold at most one entry.
    bool haveEntry = false;
    std::string key, value;
    // Each turn takes one comment or one entry, so comments may stand before and after the entry.
    // The loop ends at the end of the line, at "//" or at the first error.
    while (true) {
      if (inComment) {
        std::size_t close = line.find("*/", p.i);
        if (close == std::string_view::npos) {
          p.i = line.size();
          break;
        }
        p.i = close + 2;
        inComment = false;
      }
      p.skipSpace();
      if (p.i >= line.size()) break;
      if (line.substr(p.i, 2) == "//") break;
      if (line.substr(p.i, 2) == "/*") {
        inComment = true;
        commentLine = lineNo;
        p.i += 2;
        continue;
      }
      // The error drops the whole line, the entry already read included: "a" = "b"; "c" = "d"; on
      // one line stores neither.
      if (haveEntry) {
        p.fail("text after the entry");
        break;
      }
      // The calls share the cursor and stop at the first failure, so their order is the grammar:
      // key, equals sign, text, semicolon. expect also skips the blank space around its character,
      // which quoted does not.
      if (!p.quoted(key, "key") || !p.expect('=', "expected '=' after the key") || !p.quoted(value, "text") ||
          !p.expect(';', "expected ';' after the text"))
        break;
      haveEntry = true;
    }
    if (!p.error.empty()) {
      errors.push_back({lineNo, p.error});
      continue;
    }
    if (!haveEntry) continue;
    if (!table.emplace(std::move(key), std::move(value)).second)
      errors.push_back({lineNo, "key given twice; the first stays"});
  }
  // Reported at the line where the comment began, as everything after it was swallowed.
  if (inComment) errors.push_back({commentLine, "comment never closed"});
  return table;
}

// --- Bundles ------------------------------------------------------------------------

std::string bundleVersion(const std::string& bundlePath) {
  std::ifstream in(std::filesystem::path(bundlePath) / "Resources" / "Info.json", std::ios::binary);
  if (!in) return {};
  // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
  // it ends like a missing version: an empty string.
  nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object() || !info.contains("version") || !info["version"].is_string()) return {};
  return info["version"].get<std::string>();
}

// Resolves links and relative parts. The path must exist; if it does not, the result is empty, and
// callers test for that.
std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return {};
  return buf;
}

namespace {

// The language holds of this thread: how many live, and the number of the
// outermost one (each outermost hold gets a new number).
thread_local int gHolds = 0;
thread_local std::uint64_t gHold = 0;

class Bundle : public ZkBundle {
 public:
  Bundle(std::string path, std::string resources) : mPath(std::move(path)), mResources(std::move(resources)) {}

  const std::string& bundlePath() const override { return mPath; }
  std::string resourcePath() const override { return mResources; }

  // Looks in the language's folder, then in the English one, then directly in Resources, and gives
  // the first regular file. The extension may come with or without its dot: "png" and ".png" both
  // make "icon.png". The error code keeps a missing file from throwing.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const override {
    std::string file = name;
    if (!extension.empty()) file += extension[0] == '.' ? extension : "." + extension;
    std::error_code ec;
    for (const std::string& lang : lookupOrder()) {
      fs::path p = fs::path(mResources) / (lang + ".lproj") / file;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    fs::path p = fs::path(mResources) / file;
    if (fs::is_regular_file(p, ec)) return p.string();
    return std::nullopt;
  }

  // Tries the current language, then English, then the caller's value, and last gives the key
  // itself, so there is always something to show. An empty table name or value counts as not
  // given.
  std::string localizedStringForKey(const std::string& key, const std::optional<std::string>& value,
                                    const std::optional<std::string>& table) const override {
    const std::string tableName = table && !table->empty() ? *table : "Localizable";
    for (const std::string& lang : lookupOrder()) {
      const auto& entries = tableFor(lang, tableName);
      auto it = entries.find(key);
      if (it != entries.end()) return it->second;
    }
    return value && !value->empty() ? *value : key;
  }

  // The text of key in lang's table (English after it), or key itself.
  std::string stringIn(const std::string& lang, const std::string& key) const {
    // Does not ask language(), so the result does not depend on the environment.
    for (const std::string& l : {lang, std::string("en")}) {
      const auto& entries = tableFor(l, "Localizable");
      if (auto it = entries.find(key); it != entries.end()) return it->second;
    }
    return key;
  }

  // Worked out again only when the variables change: a long table asks for
  // every unit it shows.
  std::string language() const override {
    // Inside a hold the variables are read at the first call only; later calls return the stored
    // language without touching the environment. Hold numbers start at 1, so the initial 0 in
    // mCheckedInHold matches none of them.
    if (gHolds > 0 && mLanguageFor && mCheckedInHold == gHold) return mLanguage;
    if (gHolds > 0) mCheckedInHold = gHold;
    std::string variables;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      variables += v ? v : "";
      // The line break keeps the variables apart: "de" in LC_ALL gives "de\n\n\n" and "de" in LANG
      // gives "\n\nde\n". Joined without it, both would read "de".
      variables += '\n';
    }
    if (mLanguageFor && *mLanguageFor == variables) return mLanguage;
    mLanguage = languageOfVariables();
    mLanguageFor = variables;
    return mLanguage;
  }

 private:
  // The first variable that names a language the bundle has wins; one that is empty or has no
  // folder passes the choice on. "de_AT.UTF-8" is cut to "de_AT" and looked for as de_AT.lproj,
  // then as "de". English is the last resort.
  std::string languageOfVariables() const {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      if (!v || !*v) continue;
      std::string name(v);
      name = name.substr(0, name.find_first_of(".@"));
      if (hasLanguage(name)) return name;
      std::string base = name.substr(0, name.find_first_of("_-"));
      if (hasLanguage(base)) return base;
    }
    return "en";
  }

  bool hasLanguage(const std::string& lang) const {
    // The name comes from the environment and becomes part of a path; with a slash in it, it could
    // name a folder outside Resources.
    if (lang.empty() || lang.find('/') != std::string::npos || lang == "." || lang == "..") return false;
    std::error_code ec;
    return fs::is_directory(fs::path(mResources) / (lang + ".lproj"), ec);
  }

  // English comes last as the fallback, and is not listed twice when it is the language itself.
  std::vector<std::string> lookupOrder() const {
    std::vector<std::string> order{language()};
    if (order[0] != "en") order.push_back("en");
    return order;
  }

  // Reads a table at its first use and keeps it. References handed out stay valid, since std::map
  // does not move its elements when others are added.
  const std::map<std::string, std::string>& tableFor(const std::string& lang, const std::string& table) const {
    auto cacheKey = lang + "/" + table;
    auto it = mTables.find(cacheKey);
    if (it != mTables.end()) return it->second;
    // The empty entry is made before the file is opened, so a missing table is remembered too and
    // the disk is not asked again for every key.
    auto& entries = mTables[cacheKey];
    fs::path file = fs::path(mResources) / (lang + ".lproj") / (table + ".strings");
    std::ifstream in(file, std::ios::binary);
    if (!in) return entries;
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<StringsTableError> errors;
    entries = parseStringsTable(text.str(), errors);
    // Reported once: the table is parsed once per bundle, and bundles are shared.
    for (const auto& e : errors) std::cerr << file.string() << ":" << e.line << ": " << e.message << "\n";
    return entries;
  }

  std::string mPath;
  std::string mResources;
  mutable std::map<std::string, std::map<std::string, std::string>> mTables;
  mutable std::optional<std::string> mLanguageFor;  // the language variables mLanguage was found for
  mutable std::string mLanguage;
  mutable std::uint64_t mCheckedInHold = 0;  // the hold in which the variables were last read
};

// Bundles live as long as the process, one per folder, so that each table is
// read (and its errors reported) once.
std::map<std::string, std::shared_ptr<ZkBundle>>& bundleCache() {
  // Never deleted, so code that runs during the program's exit can still use the cache.
  static auto* cache = new std::map<std::string, std::shared_ptr<ZkBundle>>();
  return *cache;
}

std::string fileOfAddress(const void* addr) {
  Dl_info info{};
  if (!addr || dladdr(addr, &info) == 0 || !info.dli_fname) return {};
  // dladdr reports the path as it was given to dlopen (or the program as
  // started): resolve it, and fall back to /proc for the main program.
  std::string path = info.dli_fname[0] ? resolvedPath(info.dli_fname) : std::string();
  if (path.empty()) {
    char buf[PATH_MAX];
    // readlink does not end the text with a zero, so the length it returns sets the size. On
    // failure it returns -1 and the path stays empty.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, static_cast<std::size_t>(n));
  }
  return path;
}

}  // namespace

// The bundle folder must exist, or the result is null. The resource folder need not: if it cannot
// be resolved, its path is used as given and lookups simply find nothing. Both are resolved before
// the cache is asked, so a link and its target share one bundle.
std::shared_ptr<ZkBundle> bundleWithResourcePath(const std::string& bundlePath, const std::string& resourcePath) {
  std::string path = resolvedPath(bundlePath);
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  std::string resources = resolvedPath(resourcePath);
  if (resources.empty()) resources = resourcePath;
  auto& cache = bundleCache();
  const std::string cacheKey = path + "\n" + resources;
  auto it = cache.find(cacheKey);
  if (it != cache.end()) return it->second;
  auto bundle = std::make_shared<Bundle>(path, resources);
  cache.emplace(cacheKey, bundle);
  return bundle;
}

std::shared_ptr<ZkBundle> hostBundle() {
  // Found once: every host text asks for it, and the library does not move.
  static const std::shared_ptr<ZkBundle> bundle = []() -> std::shared_ptr<ZkBundle> {
    // Its address lies in whichever binary this code is linked into, and that is how the library
    // finds its own folder. The resources are expected beside it in zkhost-resources.
    static int anchor;
    std::string lib = fileOfAddress(&anchor);
    if (lib.empty()) return nullptr;
    fs::path dir = fs::path(lib).parent_path();
    return bundleWithResourcePath(dir.string(), (dir / "zkhost-resources").string());
  }();
  return bundle;
}

// Without a host bundle the key itself is shown.
std::string hostLocalizedString(const std::string& key) {
  auto bundle = hostBundle();
  return bundle ? bundle->localizedStringForKey(key, std::nullopt, std::nullopt) : key;
}

std::string hostLocalizedString(const std::string& key, TextLanguage language) {
  if (language == TextLanguage::Process) return hostLocalizedString(key);
  auto bundle = hostBundle();
  // Every bundle is a Bundle: bundleWithResourcePath makes them all.
  return bundle ? static_cast<const Bundle&>(*bundle).stringIn("en", key) : key;
}

// Only a count of 1 takes the _ONE text; 0 takes _MANY like the rest. The first %d is replaced by
// the number, and a text without one stays as it is.
std::string hostCountString(const std::string& key, std::size_t count, TextLanguage language) {
  std::string text = hostLocalizedString(key + (count == 1 ? "_ONE" : "_MANY"), language);
  if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

std::string hostFormattedString(const std::string& key, std::initializer_list<std::string_view> args) {
  return withArguments(hostLocalizedString(key), args);
}

// Fills the %@ marks from left to right. Arguments beyond the last mark are dropped, and marks
// without an argument stay in the text.
std::string withArguments(std::string text, std::initializer_list<std::string_view> args) {
  std::size_t from = 0;
  for (std::string_view arg : args) {
    std::size_t at = text.find("%@", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    // The search goes on behind the inserted text, so a %@ inside an argument is left alone: "%@
    // by %@" with "a%@" and "Bob" gives "a%@ by Bob".
    from = at + arg.size();
  }
  return text;
}

// Only the outermost hold takes a new number, so nested ones share the language check already
// made. The counters belong to the thread, so a hold must end on the thread that began it.
LanguageHold::LanguageHold() {
  if (gHolds++ == 0) ++gHold;
}

LanguageHold::~LanguageHold() { --gHolds; }

}  // namespace zkhost

// Finds the bundle that code belongs to from any address inside it: the folder of the binary file
// that holds the address. Null when the address is in no loaded file or the folder cannot be
// resolved.
std::shared_ptr<ZkBundle> ZkBundle::bundleForAddress(const void* addr) {
  std::string file = zkhost::fileOfAddress(addr);
  if (file.empty()) return nullptr;
  return bundleWithPath(std::filesystem::path(file).parent_path().string());
}

// Resources is appended to the resolved path, so every spelling of a folder leads to the same
// cache key.
std::shared_ptr<ZkBundle> ZkBundle::bundleWithPath(const std::string& path) {
  std::string resolved = zkhost::resolvedPath(path);
  if (resolved.empty()) return nullptr;
  return zkhost::bundleWithResourcePath(resolved, (std::filesystem::path(resolved) / "Resources").string());
}
