// Bundles and string tables as the host uses them: the table parser (for
// tests and tools), the host's own resources and its texts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zk/zkfoundation.h"

namespace zkhost {

// One problem of a string table: its line (1-based) and what is wrong.
struct StringsTableError {
  int line;
  std::string message;
};

// Parses a ".strings" table: UTF-8 lines of the form
//   "KEY" = "text";
// with blank lines, // line comments and /* block comments */ between them.
// Escapes in keys and texts: \" \\ \n \t \r \0 and \uXXXX (\UXXXX too; a
// surrogate pair joins into one character). A malformed line, or a key
// given twice (the first stays), is recorded in errors and skipped; the
// rest of the table still loads.
std::map<std::string, std::string> parseStringsTable(std::string_view text, std::vector<StringsTableError>& errors);

// The absolute path of a file with links resolved; empty when it does not exist.
std::string resolvedPath(const std::string& path);

// A bundle whose resources live in a folder of their own (the host's, whose
// library sits in lib/ beside lib/zkhost-resources/).
std::shared_ptr<ZkBundle> bundleWithResourcePath(const std::string& bundlePath, const std::string& resourcePath);

// The version a bundle states in its Resources/Info.json ({"version": ...});
// empty when it states none or the file cannot be read.
std::string bundleVersion(const std::string& bundlePath);

// While one lives on a thread, the bundles read the language variables at
// most once there: a pass that formats many texts (a long table's cells)
// does not read them per text. Nothing may set them while one lives.
class LanguageHold {
 public:
  LanguageHold();
  ~LanguageHold();
  LanguageHold(const LanguageHold&) = delete;
  LanguageHold& operator=(const LanguageHold&) = delete;
};

// The host's own bundle: the host library's folder, with its resources in
// zkhost-resources/ beside it.
std::shared_ptr<ZkBundle> hostBundle();
// A text of the host's own string table; the key itself when it lacks it.
std::string hostLocalizedString(const std::string& key);

// The language of a host line: the process's (what a person reads), or
// English always (a record that programs read).
enum class TextLanguage { Process, English };
std::string hostLocalizedString(const std::string& key, TextLanguage language);
// A text that shows a count: KEY_ONE for 1, KEY_MANY otherwise, with %d
// replaced by the count.
std::string hostCountString(const std::string& key, std::size_t count, TextLanguage language = TextLanguage::Process);
// text with its first %@, then the next, and so on, replaced by args in turn.
std::string withArguments(std::string text, std::initializer_list<std::string_view> args);
// The host's text for key (in the process's language) with its %@ replaced by args.
std::string hostFormattedString(const std::string& key, std::initializer_list<std::string_view> args);

}  // namespace zkhost
