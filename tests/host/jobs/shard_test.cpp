// The shard rule: 64-bit FNV-1a of the relative path, modulo N, plus 1, and
// what --shard takes.
#include "zkhost/jobs/shard.h"

#include <gtest/gtest.h>

namespace zkhost::jobs {
namespace {

TEST(Shard, TheHashIsFnv1a64) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(Shard, EachPathIsInExactlyOneShard) {
  for (const char* path : {"a.zkd", "details/stair.zkd", "Grundriß/EG.zkd", ""}) {
    int in = 0;
    // Adding up the bool results over k = 1 to 4 counts the shards that take the path, so a path
    // left out (0) and a path taken twice (2) both fail.
    for (std::uint64_t k = 1; k <= 4; ++k) in += Shard{k, 4}.takes(path);
    EXPECT_EQ(in, 1) << path;
    // The remainder is 0 to 6, and the 1 added brings it into the range of k, 1 to 7.
    EXPECT_TRUE((Shard{fnv1a64(path) % 7 + 1, 7}.takes(path))) << path;
    EXPECT_TRUE(Shard{}.takes(path));
  }
}

TEST(Shard, KOfNFromOneToN) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t k, n;
  } cases[] = {{"1/4", true, 1, 4},  {"4/4", true, 4, 4}, {"1/1", true, 1, 1}, {"0/4", false, 0, 0},
               {"5/4", false, 0, 0}, {"1/0", false, 0, 0}, {"a/4", false, 0, 0}, {"1/", false, 0, 0},
               {"/4", false, 0, 0},  {"14", false, 0, 0}, {"-1/4", false, 0, 0}, {"1/4x", false, 0, 0},
               {"1/99999999999999999999", false, 0, 0}};
  // A refused text must leave k and n at 0 and fill error; an accepted one must leave error empty.
  for (const auto& c : cases) {
    Shard s;
    std::string error;
    EXPECT_EQ(parseShard(c.text, s, error), c.ok) << c.text;
    EXPECT_EQ(s.k, c.k) << c.text;
    EXPECT_EQ(s.n, c.n) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
}

}  // namespace
}  // namespace zkhost::jobs
