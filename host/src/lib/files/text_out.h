// The text of a large file as it is written: appended to one buffer of its
// own, a pointer at a time, and handed to a sink each time the buffer fills,
// so that the text is made where the cache still holds it and never kept
// whole. Its JSON values are written as json_writer.h writes them (the same
// bytes), with quick paths for what drawings hold most: short plain texts,
// handles and numbers with a few decimals.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zkhost::files {

class TextOut {
 public:
  using Sink = std::function<void(std::string_view)>;
  static constexpr std::size_t kSize = 1 << 20;

  explicit TextOut(Sink sink) : mSink(std::move(sink)), mStart(new char[kSize]), p(mStart.get()), mEnd(p + kSize) {}
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // Hands what is buffered to the sink.
  void flush() {
    if (p == mStart.get()) return;
    mSink(std::string_view(mStart.get(), static_cast<std::size_t>(p - mStart.get())));
    p = mStart.get();
  }

  template <std::size_t N>
  TextOut& operator+=(const char (&s)[N]) {
    std::memcpy(room(N - 1), s, N - 1);
    p += N - 1;
    return *this;
  }
  TextOut& operator+=(char c) {
    *room(1) = c;
    ++p;
    return *this;
  }
  TextOut& operator+=(std::string_view s) {
    if (s.size() > kSize / 2) {
      flush();
      mSink(s);
      return *this;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    p += s.size();
    return *this;
  }

  // Writing in place, for the parts of a text that come often: reserve(n)
  // gives a cursor with room for n bytes, the ...At writers below advance it,
  // and done(cursor) takes the text up to where it ended. A cursor held in a
  // variable of its own stays in a register, unlike the buffer's.
  char* reserve(std::size_t n) { return room(n); }
  void done(char* cursor) { p = cursor; }

  // A text of at most kShort bytes, kept in storage of kShort bytes: copied
  // whole (which needs kShort bytes of room), quicker than a copy of its own length.
  static constexpr std::size_t kShort = 32;
  static char* shortAt(char* q, const char* storage, std::size_t n) {
    std::memcpy(q, storage, kShort);
    return q + n;
  }
  template <std::size_t N>
  static char* literalAt(char* q, const char (&s)[N]) {
    std::memcpy(q, s, N - 1);
    return q + N - 1;
  }
  // A handle as a quoted upper-case hex text (at most 18 bytes).
  static char* handleAt(char* q, std::uint64_t h) {
    // The digits from the right, a byte's two at a time.
    static constexpr auto kPairs = [] {
      constexpr char hex[] = "0123456789ABCDEF";
      std::array<char, 512> pairs{};
      for (std::size_t b = 0; b < 256; ++b) {
        pairs[2 * b] = hex[b >> 4];
        pairs[2 * b + 1] = hex[b & 15];
      }
      return pairs;
    }();
    const int digits = (std::bit_width(h | 1) + 3) / 4;
    q[0] = '"';
    char* w = q + 1 + digits;
    int left = digits;
    for (; left >= 2; left -= 2, h >>= 8) {
      w -= 2;
      std::memcpy(w, kPairs.data() + 2 * (h & 0xFF), 2);
    }
    if (left) *--w = kPairs[2 * (h & 15) + 1];
    q[digits + 1] = '"';
    return q + digits + 2;
  }
  // The shortest text that reads back as the same double, as std::to_chars
  // gives it (at most kNumber bytes).
  static constexpr std::size_t kNumber = 32;
  static char* numberAt(char* q, double v) {
    // Two decimals or one, the most common (see numberAtAny for why this is
    // the shortest text).
    const double a = v < 0 ? -v : v;
    if (a >= 1 && a < 1e13) {
      const auto m = static_cast<std::uint64_t>(a * 100 + 0.5);
      const bool two = m % 10 != 0;
      if ((two || m / 10 % 10 != 0) && static_cast<double>(m) / 100 == a) {
        if (v < 0) *q++ = '-';
        std::uint64_t whole = m / 100;
        int digits = 1;
        for (std::uint64_t bound = 10; bound <= whole && digits < 13; bound *= 10) ++digits;
        char* w = q + digits;
        do {
          *--w = static_cast<char>('0' + whole % 10);
          whole /= 10;
        } while (whole);
        q += digits;
        q[0] = '.';
        q[1] = static_cast<char>('0' + m / 10 % 10);
        q[2] = static_cast<char>('0' + m % 10);
        return q + 2 + two;
      }
    }
    return numberAtAny(q, v);
  }
  static char* numberAtAny(char* q, double v);

  void handle(std::uint64_t h) { p = handleAt(room(20), h); }
  void number(double v) { p = numberAt(room(kNumber), v); }

  void integer(std::int64_t v) {
    char* q = room(24);
    p = std::to_chars(q, q + 24, v).ptr;
  }

  // A JSON string: a text without a character to escape or beyond ASCII is
  // copied between quotes, any other goes through the host's string writer.
  void string(std::string_view s);

 private:
  // At least n bytes of room (n at most kSize).
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(mEnd - p) < n) flush();
    return p;
  }

  Sink mSink;
  std::unique_ptr<char[]> mStart;
  char* p;
  char* mEnd;
};

}  // namespace zkhost::files
