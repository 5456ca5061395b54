// Finding and describing what is wrong with a JSON text. The file readers
// parse with a fast library parser; when it refuses a text, this slower scan
// walks the text from its start and throws a FileError for the first fault,
// naming the line and column, the path of the value and what is wrong, as a
// user can act on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zkhost::files {

// The longest JSON text the parser takes as one document, in bytes; a
// longer file is refused before it is read.
inline constexpr std::uint64_t kLargestJsonText = 0xFFFFFFFF;

// Values may nest this deep in the host's JSON files, and no deeper.
inline constexpr std::size_t kMaxJsonDepth = 256;

// "line:column" of a place in text (columns count characters, not bytes).
std::string lineColumn(std::string_view text, const char* at);

// Throws the FileError for the first fault of text (fileName names it in the
// message). When the scan finds none, the error names `fallback` at `at`.
[[noreturn]] void throwFirstJsonFault(std::string_view text, const std::string& fileName, const char* at,
                                      const std::string& fallback);

// The character a one-letter escape of JSON stands for ('n' for a new line),
// or -1 for \u and what is no escape.
inline int simpleEscape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
  }
}

// The message for values nested deeper than kMaxJsonDepth.
std::string nestingTooDeepRule();

}  // namespace zkhost::files
