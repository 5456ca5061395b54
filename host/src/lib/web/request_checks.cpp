/*
 * Decides which requests may reach the local server and which files it may hand out. A request
 * passes by its host, its origin and its token, each compared strictly against what the server
 * expects; a URL path is checked piece by piece and then again as the real path on disk. These
 * functions keep no state, and whatever fails a check gives false or no path.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <system_error>

#include "zkhost/web/web.h"

namespace zkhost::web {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "NAME:PORT" with NAME one of the loopback names and PORT exactly the port.
bool loopbackAuthority(std::string_view authority, std::uint16_t port) {
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = authority.substr(0, colon);
  std::string_view digits = authority.substr(colon + 1);
  // Compared as text, so for port 8080 "LOCALHOST:8080" passes, while "localhost",
  // "localhost:08080" and "localhost:8080/" do not.
  if (digits != std::to_string(port)) return false;
  return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}

bool isInside(const std::filesystem::path& root, const std::filesystem::path& file) {
  // Compares whole path components, so /srv/webx is not inside /srv/web although the text begins
  // alike. The root itself does not count as inside. Both paths must already be canonical.
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f) {
    if (f == file.end() || *r != *f) return false;
  }
  return f != file.end();
}

}  // namespace

std::string makeToken() {
  std::random_device source;  // the system's random source (getrandom)
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = source();
    // Each 32-bit word gives 8 digits, lowest four bits first, so 0x1234ABCD becomes "dcba4321";
    // four words make 32 digits.
    for (int j = 0; j < 8; ++j) token += kHex[(word >> (4 * j)) & 0xF];
  }
  return token;
}

// Looks at every character even after a difference, so the time taken does not tell how much of a
// guess was right. An empty token fails even against an empty expected one.
bool tokenMatches(std::string_view presented, std::string_view expected) {
  if (presented.empty() || presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  return diff == 0;
}

bool hostAllowed(std::string_view host, std::uint16_t port) { return loopbackAuthority(host, port); }

bool originAllowed(std::string_view origin, std::uint16_t port) {
  constexpr std::string_view kScheme = "http://";
  // The scheme must match exactly. An absent origin or the "null" that browsers send for opaque
  // origins fails here.
  if (origin.substr(0, kScheme.size()) != kScheme) return false;
  return loopbackAuthority(origin.substr(kScheme.size()), port);
}

std::optional<std::filesystem::path> resolveStaticPath(const std::filesystem::path& root, std::string_view urlPath) {
  if (urlPath.empty() || urlPath == "/") urlPath = "/index.html";
  if (urlPath.front() != '/') return std::nullopt;
  urlPath.remove_prefix(1);
  std::filesystem::path relative;
  std::size_t start = 0;
  // The loop also runs when start equals the size, so that the empty piece after a trailing slash
  // is seen and "/a/" is refused.
  while (start <= urlPath.size()) {
    std::size_t end = urlPath.find('/', start);
    if (end == std::string_view::npos) end = urlPath.size();
    std::string_view segment = urlPath.substr(start, end - start);
    // A leading dot rules out "." and ".." as well as hidden files.
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    // The length 3 is given because the set contains a NUL, which would otherwise end it after the
    // backslash.
    if (segment.find_first_of(std::string_view("\\\0:", 3)) != std::string_view::npos) return std::nullopt;
    relative /= std::string(segment);
    start = end + 1;
  }
  std::error_code ec;
  auto canonicalRoot = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  // Resolves symbolic links, so a link under the root that leads elsewhere fails isInside(). A
  // file that does not exist sets the error and gives no path.
  auto file = std::filesystem::canonical(canonicalRoot / relative, ec);
  if (ec || !isInside(canonicalRoot, file) || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string contentTypeFor(const std::filesystem::path& file) {
  static const std::array<std::pair<const char*, const char*>, 9> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  std::string ext = file.extension().string();
  // Lower case first, so that PAGE.HTML is served as HTML too.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

}  // namespace zkhost::web
