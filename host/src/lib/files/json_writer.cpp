/*
 * Quotes a text for JSON in one pass: runs of plain ASCII are copied whole, and only a quote,
 * backslash, control character or non-ASCII byte stops the run for treatment of its own.
 */
#include "json_writer.h"

#include "zkhost/core/strings.h"

namespace zkhost::files {

void appendJsonString(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++p;
    } else if (c < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      ++p;
    } else {
      std::size_t pos = 0;
      bool ok = true;
      // Decodes one sequence from p; pos comes back as the bytes it took, ill-formed ones
      // included, and must grow or the loop would not end.
      zkhost::decodeUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), pos, &ok);
      if (ok)
        out.append(reinterpret_cast<const char*>(p), pos);
      else
        out += "\xEF\xBF\xBD";  // one replacement per ill-formed subsequence
      p += pos;
    }
  }
  out += '"';
}

}  // namespace zkhost::files
