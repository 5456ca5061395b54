// UTF-8 and UTF-32 conversions shared by the host. Invalid input is never
// trusted: every bad sequence becomes U+FFFD (one per maximal ill-formed
// subsequence, as Unicode recommends), so nothing is silently dropped.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zkhost {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// An ASCII capital lowered; any other byte as it is. Case folding does the
// same to ASCII, so an ASCII name folds byte by byte.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True for a Unicode scalar value (not a surrogate, at most U+10FFFF).
constexpr bool isScalarValue(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Decodes one code point at text[pos]; advances pos past it. An ill-formed
// sequence yields U+FFFD, sets *wellFormed (when given) to false and advances
// past its maximal subpart (at least one byte).
char32_t decodeUtf8(std::string_view text, std::size_t& pos, bool* wellFormed = nullptr);
// True when text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// Appends text as a JSON string. Control characters are escaped; bytes that
// are not valid UTF-8 become U+FFFD (one per ill-formed subsequence), so that
// what is written can always be read back.
void appendJsonString(std::string& out, std::string_view text);
// Appends the UTF-8 form of c (U+FFFD for a non-scalar value).
void appendUtf8(std::string& out, char32_t c);

// text for a message: control characters (U+0000 to U+001F, which would cut
// it short or break its line) as \u0000 to \u001F, the rest as it is.
std::string withControlsEscaped(std::string_view text);

std::u32string utf8ToUtf32(std::string_view text);
std::string utf32ToUtf8(std::u32string_view text);
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

// The fewest characters to insert, delete or replace to turn a into b,
// counting code points and ignoring the case of ASCII letters.
std::size_t editDistance(std::string_view a, std::string_view b);
// Of names, the one nearest to word within maxEdits edits (the first of
// equally near ones), for a "did you mean" after a misspelled name; empty
// when none is that near. A name equal to word is not a suggestion.
std::string closestName(std::string_view word, std::span<const std::string> names, std::size_t maxEdits = 2);

// Loads ICU now rather than when a text first needs it (a name folded past
// ASCII, the marks of a language's numbers): a process that forks many
// others (a batch's members) loads it once for all of them.
void loadUnicodeLibraries();

}  // namespace zkhost
