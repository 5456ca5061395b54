// Request checks of the browser front end's local server: the access token,
// the Host and Origin headers, and the mapping of URL paths to the files of
// one folder. Pure functions, so that they are tested without a server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zkhost::web {

// A fresh random token: 32 hexadecimal digits (128 bits) from the system's
// random source.
std::string makeToken();

// Compares a presented token with the expected one in time independent of
// where they differ. An empty presented token never matches.
bool tokenMatches(std::string_view presented, std::string_view expected);

// True when a Host header names the loopback address and the server's port:
// "127.0.0.1:PORT" or "localhost:PORT" (letter case of the name ignored).
// Anything else, including a missing port, is refused: a page served under
// another name (DNS rebinding) must not reach the server.
bool hostAllowed(std::string_view host, std::uint16_t port);

// True when an Origin header is the page's own origin, "http://127.0.0.1:PORT"
// or "http://localhost:PORT". An empty or "null" origin is refused.
bool originAllowed(std::string_view origin, std::uint16_t port);

// The file that a URL path (already decoded) names inside root, or none when the path is not
// plainly inside it: ".." or "." segments, backslashes, NUL bytes, empty
// segments, hidden names (a segment starting with "."), or a file whose
// resolved location (after symbolic links) lies outside root. "" and "/"
// name index.html. The file must exist and be a regular file.
std::optional<std::filesystem::path> resolveStaticPath(const std::filesystem::path& root, std::string_view urlPath);

// Content type for a file name by its extension; "application/octet-stream"
// for anything unknown.
std::string contentTypeFor(const std::filesystem::path& file);

}  // namespace zkhost::web
