// The local server's request checks: token, Host, Origin and static paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zkhost/web/web.h"

namespace fs = std::filesystem;
using namespace zkhost::web;

TEST(RequestChecks, TokensAreRandomAndComparedWhole) {
  std::string a = makeToken(), b = makeToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(tokenMatches(a, a));
  EXPECT_FALSE(tokenMatches(b, a));
  // A prefix of the right token and the token with one character more must both fail, so the
  // lengths have to agree too.
  EXPECT_FALSE(tokenMatches(a.substr(0, 31), a));
  EXPECT_FALSE(tokenMatches(a + "0", a));
  // Two empty strings are equal and still refused, so an unset token admits nobody.
  EXPECT_FALSE(tokenMatches("", ""));
}

TEST(RequestChecks, HostAndOriginMustNameTheLoopbackAndPort) {
  struct Case {
    const char* value;
    bool host, origin;
  };
  const Case cases[] = {
      {"127.0.0.1:8123", true, false},
      {"localhost:8123", true, false},
      {"LocalHost:8123", true, false},
      {"http://127.0.0.1:8123", false, true},
      {"http://localhost:8123", false, true},
      {"127.0.0.1", false, false},
      {"127.0.0.1:8124", false, false},
      {"127.0.0.1:81230", false, false},
      {"evil.example:8123", false, false},
      {"127.0.0.1.evil.example:8123", false, false},
      {"localhost.:8123", false, false},
      {"[::1]:8123", false, false},
      {"https://127.0.0.1:8123", false, false},
      {"http://127.0.0.1:8123/", false, false},
      {"null", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostAllowed(c.value, 8123), c.host) << c.value;
    EXPECT_EQ(originAllowed(c.value, 8123), c.origin) << c.value;
  }
}

TEST(RequestChecks, StaticFilesOnlyFromInsideTheFolder) {
  // The random token in the name keeps runs at the same time out of each other's folder.
  fs::path base = fs::temp_directory_path() / ("zk_static_" + makeToken());
  fs::create_directories(base / "web" / "css");
  fs::create_directories(base / "secret");
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  touch(base / "web" / "index.html");
  touch(base / "web" / "css" / "app.css");
  touch(base / "web" / ".hidden");
  touch(base / "secret" / "key.txt");
  // Both links lie inside the served folder but lead out of it, so checking the text of the path
  // alone would let them through.
  fs::create_symlink(base / "secret" / "key.txt", base / "web" / "link.txt");
  fs::create_directory_symlink(base / "secret", base / "web" / "out");
  const fs::path root = base / "web";

  // value_or turns a refusal into an empty path, so the check fails instead of throwing.
  EXPECT_EQ(resolveStaticPath(root, "/").value_or(""), fs::canonical(root / "index.html"));
  EXPECT_EQ(resolveStaticPath(root, "").value_or(""), fs::canonical(root / "index.html"));
  EXPECT_EQ(resolveStaticPath(root, "/css/app.css").value_or(""), fs::canonical(root / "css" / "app.css"));
  // Some of these, such as /css/../index.html, would end inside the folder and are refused for
  // their form alone.
  for (const char* refused : {"/../secret/key.txt", "/css/../index.html", "/./index.html", "/.hidden", "//index.html",
                              "/css/", "/css", "/missing.html", "/link.txt", "/out/key.txt", "index.html",
                              "/css\\app.css", "/c:/x", "/%2e%2e/secret/key.txt"}) {
    EXPECT_FALSE(resolveStaticPath(root, refused).has_value()) << refused;
  }
  // The length is given because a plain C string would end at the NUL: 11 characters, the NUL and
  // 4 more make 16.
  EXPECT_FALSE(resolveStaticPath(root, std::string_view("/index.html\0.png", 16)).has_value());
  EXPECT_FALSE(resolveStaticPath(base / "nowhere", "/index.html").has_value());
  fs::remove_all(base);
}

TEST(RequestChecks, ContentTypes) {
  // The extension is matched without regard to letter case.
  EXPECT_EQ(contentTypeFor("a/index.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(contentTypeFor("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeFor("x.svg"), "image/svg+xml");
  EXPECT_EQ(contentTypeFor("x"), "application/octet-stream");
}
