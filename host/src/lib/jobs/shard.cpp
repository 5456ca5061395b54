/*
 * Splits drawings among N shards by a hash of their relative paths, so separate runs agree on the
 * split without exchanging anything. parseShard turns K/N into the Shard that takes then consults
 * path by path.
 */
#include "zkhost/jobs/shard.h"

#include <cerrno>
#include <cstdlib>

namespace zkhost::jobs {

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The remainder runs from 0 but k from 1, hence the + 1: with n = 4, a hash of 10 leaves 2 and
// belongs to k = 3.
bool Shard::takes(std::string_view relativePath) const { return all() || fnv1a64(relativePath) % n + 1 == k; }

bool parseShard(const std::string& text, Shard& shard, std::string& error) {
  auto number = [](const std::string& digits, std::uint64_t& out) {
    // Eighteen digits always fit in 64 bits, so strtoull cannot overflow; signs and spaces are
    // refused.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::strtoull(digits.c_str(), nullptr, 10);
    return true;
  };
  const std::size_t slash = text.find('/');
  Shard s;
  if (slash == std::string::npos || !number(text.substr(0, slash), s.k) || !number(text.substr(slash + 1), s.n) ||
      s.k < 1 || s.k > s.n) {
    error = "--shard takes K/N with K from 1 to N, not '" + text + "'";
    return false;
  }
  shard = s;
  return true;
}

}  // namespace zkhost::jobs
