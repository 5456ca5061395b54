// What a desktop framework would give the module, provided by the host:
// Unicode comparison, number texts, safe text formatting, bundles and their
// string tables, index sets and their keyed archive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/zkstatus.h"

// --- Unicode ---------------------------------------------------------------

// Full case folding (so "STRASSE" and "straße" fold alike). Invalid UTF-8 is
// replaced by U+FFFD first. Pure ASCII takes a fast path.
std::string zkFoldCase(std::string_view text);
// Equality without regard to case: zkFoldCase(a) == zkFoldCase(b).
bool zkCaseInsensitiveEqual(std::string_view a, std::string_view b);
// True when text begins with prefix without regard to case and prefix is not
// empty (an anchored case-insensitive search that finds a non-empty match at 0).
// On success *matchedLength (when given) is the number of bytes of text matched.
bool zkHasPrefixCaseInsensitive(std::string_view text, std::string_view prefix,
                                std::size_t* matchedLength = nullptr);
// Number of characters (code points) of a UTF-8 text.
std::size_t zkCharacterCount(std::string_view text);
// The text after its first n characters (code points).
std::string_view zkDropCharacters(std::string_view text, std::size_t n);

// --- Numbers ---------------------------------------------------------------

// The double value of a text, independent of the locale: leading white space
// skipped, then an optional sign, digits with "." and an optional exponent,
// as far as they form a number; the rest is ignored; no number reads as 0.
double zkDoubleValue(std::string_view text);
// The integer value of a text: leading white space, optional sign, decimal
// digits up to the first other character; none reads 0; saturates at the
// limits of a signed 32-bit integer.
std::int32_t zkIntValue(std::string_view text);
// Standard text of a number: the shortest text that reads back as the same
// double ("1", "50", "0.5", "1e+20").
std::string zkNumberText(double value);

// --- Numbers as the user types and reads them ---------------------------------
// The host reads and writes the numbers of a user's cells in the way of the
// language the module shows (a bundle's language: "en", "de"), so a module
// needs no locale of its own.

// How a typed text reads.
enum class ZkTypedNumber {
  kNumber,      // wholly a number: the value is set
  kNotANumber,  // anything else: a grouping mark, a stray character, nothing at all
  kAmbiguous,   // "1.000" where "." is the language's grouping mark: 1 or 1000?
};
// Reads the whole text, surrounding white space aside: an optional sign,
// digits with the language's decimal separator or ".", and an optional
// exponent ("1e3"). Where the language groups thousands with "." (German), a
// whole part of one to three digits not starting with 0, ".", exactly three
// digits and nothing after ("1.000", "12.500") is ambiguous. Returns ZKRTNORM
// (reading and, for a number, value set) or ZKRTERROR when the host cannot
// read numbers now (nothing set).
int zkReadTypedNumber(std::string_view text, const std::string& language, ZkTypedNumber& reading, double& value);
// The text of value for that language's reader: plain decimals from 1e-6 up
// to 1e15 (100000 reads "100000"), the shortest that reads back as the same
// number, with the language's decimal separator ("2,5" in German); exponent
// form beyond that range. Returns ZKRTNORM (text set) or ZKRTERROR (nothing set).
int zkTypedNumberText(double value, const std::string& language, std::string& text);

// --- Text formatting --------------------------------------------------------

// One argument of zkFormat.
struct ZkFormatArg {
  enum Kind { kInt, kText } kind;
  std::int64_t number = 0;
  std::string text;
  static ZkFormatArg integer(std::int64_t v) { return {kInt, v, {}}; }
  static ZkFormatArg string(std::string v) { return {kText, 0, std::move(v)}; }
};

// Fills the placeholders of a format taken from a string table: %d, %i, %ld
// (integer), %@ and %s (text), each optionally positional (%1$d), and %% (a
// percent sign). Arguments are inserted literally: a "%" inside a text
// argument is never read as a format. A placeholder without an argument, or
// of another kind than its argument, is left as written.
std::string zkFormat(std::string_view format, const std::vector<ZkFormatArg>& args);

// --- Bundles ----------------------------------------------------------------

// A directory holding a shared library and its Resources/ (string tables
// per language under Resources/<lang>.lproj/Localizable.strings, interface
// files, help pages).
class ZkBundle {
 public:
  virtual ~ZkBundle() = default;
  // The bundle containing the code or data at addr: the directory of the
  // shared library (or executable) that holds it. Null when addr belongs to
  // no loaded file.
  static std::shared_ptr<ZkBundle> bundleForAddress(const void* addr);
  // The bundle at a directory (absolute path); null when it does not exist.
  static std::shared_ptr<ZkBundle> bundleWithPath(const std::string& path);

  virtual const std::string& bundlePath() const = 0;
  virtual std::string resourcePath() const = 0;
  // Path of a resource file: the language's folder first, then English,
  // then Resources/ itself. None when no such file exists.
  virtual std::optional<std::string> pathForResource(const std::string& name,
                                                     const std::string& extension) const = 0;
  // The localised text of key from the string table `table` (none: the
  // default "Localizable"). When the key is missing: value if it is present
  // and not empty, else the key itself. Malformed table lines are reported
  // once on standard error with file and line and skipped.
  virtual std::string localizedStringForKey(const std::string& key,
                                            const std::optional<std::string>& value,
                                            const std::optional<std::string>& table) const = 0;
  // The language this process shows: the first of LC_ALL, LC_MESSAGES, LANG
  // that names one the bundle has, else "en".
  virtual std::string language() const = 0;
};

// --- Index sets and their archive ---------------------------------------------

constexpr std::size_t ZkNotFound = static_cast<std::size_t>(-1);

// An ordered set of row indexes.
class ZkIndexSet {
 public:
  ZkIndexSet() = default;
  static ZkIndexSet indexSetWithIndex(std::size_t i) { ZkIndexSet s; s.addIndex(i); return s; }
  // Adding in rising order (the common case) appends.
  void addIndex(std::size_t i) {
    if (mIndexes.empty() || i > mIndexes.back()) {
      mIndexes.push_back(i);
      return;
    }
    auto it = std::lower_bound(mIndexes.begin(), mIndexes.end(), i);
    if (*it != i) mIndexes.insert(it, i);
  }
  void removeIndex(std::size_t i) {
    auto it = std::lower_bound(mIndexes.begin(), mIndexes.end(), i);
    if (it != mIndexes.end() && *it == i) mIndexes.erase(it);
  }
  void removeAllIndexes() { mIndexes.clear(); }
  std::size_t count() const { return mIndexes.size(); }
  bool containsIndex(std::size_t i) const { return std::binary_search(mIndexes.begin(), mIndexes.end(), i); }
  std::size_t firstIndex() const { return mIndexes.empty() ? ZkNotFound : mIndexes.front(); }
  std::size_t lastIndex() const { return mIndexes.empty() ? ZkNotFound : mIndexes.back(); }
  std::size_t indexGreaterThanIndex(std::size_t i) const {
    auto it = std::upper_bound(mIndexes.begin(), mIndexes.end(), i);
    return it == mIndexes.end() ? ZkNotFound : *it;
  }
  std::size_t indexLessThanIndex(std::size_t i) const {
    auto it = std::lower_bound(mIndexes.begin(), mIndexes.end(), i);
    if (it == mIndexes.begin()) return ZkNotFound;
    return *--it;
  }
  // The indexes in rising order, each once.
  const std::vector<std::size_t>& indexes() const { return mIndexes; }
  bool operator==(const ZkIndexSet& o) const { return mIndexes == o.mIndexes; }

 private:
  std::vector<std::size_t> mIndexes;
};

// Keyed archive of an index set (the drag payload).
std::vector<std::uint8_t> zkArchivedDataWithIndexSet(const ZkIndexSet& set);
// Reads an archive written by zkArchivedDataWithIndexSet. Malformed data
// (wrong header, truncated, a count that does not match, indexes out of
// order) gives none, never a partial set.
std::optional<ZkIndexSet> zkUnarchiveIndexSet(const std::vector<std::uint8_t>& data);
