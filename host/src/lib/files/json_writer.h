// Appending JSON values to a text, for the host's file writers.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "zkhost/core/strings.h"

namespace zkhost::files {

// A JSON string (one writer for the whole host, in core).
using zkhost::appendJsonString;

// The shortest text that reads back as the same double ("1", "0.25", "1e+20").
inline void appendJsonNumber(std::string& out, double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

inline void appendJsonInteger(std::string& out, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

// A handle as a quoted upper-case hex text.
inline void appendJsonHandle(std::string& out, std::uint64_t handle) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, handle, 16);
  (void)ec;
  out += '"';
  for (char* p = buf; p < end; ++p) out += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
  out += '"';
}

}  // namespace zkhost::files
