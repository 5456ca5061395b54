// One machine's share of a project: --shard K/N takes the drawings whose
// 64-bit FNV-1a hash, modulo N, plus 1, is K. The hash is of the drawing's
// path relative to the folder it was found in (UTF-8, '/' between names; a
// drawing given as a file by its base name), so that every machine splits a
// project the same way wherever it is mounted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zkhost::jobs {

struct Shard {
  std::uint64_t k = 0, n = 0;  // n 0: every drawing

  bool all() const { return n == 0; }
  // Whether the drawing of that relative path is in this shard.
  bool takes(std::string_view relativePath) const;
};

std::uint64_t fnv1a64(std::string_view bytes);

// "K/N", K from 1 to N. False, with error set, for anything else.
bool parseShard(const std::string& text, Shard& shard, std::string& error);

}  // namespace zkhost::jobs
