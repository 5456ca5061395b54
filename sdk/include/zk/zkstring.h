// Host strings: wide strings of 32-bit characters (UTF-32), and the
// conversions between them and the module's UTF-8 texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == 4, "the host's wide characters are 32 bits");

// A host string. Holds UTF-32 text; never null.
class ZkString {
 public:
  ZkString() = default;
  ZkString(const wchar_t* text) : mText(text ? text : L"") {}  // NOLINT: implicit like the host's
  ZkString(std::wstring text) : mText(std::move(text)) {}      // NOLINT
  const wchar_t* kwszPtr() const { return mText.c_str(); }
  const wchar_t* constPtr() const { return mText.c_str(); }
  const std::wstring& wstr() const { return mText; }
  std::size_t length() const { return mText.size(); }
  bool isEmpty() const { return mText.empty(); }
  void setEmpty() { mText.clear(); }
  ZkString& operator=(const wchar_t* text) { mText = text ? text : L""; return *this; }
  bool operator==(const ZkString& other) const { return mText == other.mText; }
  bool operator==(const wchar_t* other) const { return mText == (other ? other : L""); }

 private:
  std::wstring mText;
};

// UTF-32 (host) to UTF-8 (module text). A null pointer gives the empty text.
// Code points that are not Unicode scalar values (surrogates, values past
// U+10FFFF) are replaced by U+FFFD; the conversion never fails.
std::string wcharToNSString(const wchar_t* text);

// UTF-8 (module text) to UTF-32 (host). An absent text gives the empty wide
// string. Invalid UTF-8 sequences are replaced by U+FFFD, one per bad byte run.
std::wstring NSStringToWstring(const std::optional<std::string>& text);

// The string method the module uses when it builds host records and command
// names; the same conversion as NSStringToWstring.
std::wstring stdWString(const std::optional<std::string>& text);
