/*
 * Compares two snapshots of a database's scales and tells the difference as a sentence or as JSON.
 * A snapshot holds the scale list, the live objects and the scales they carry, and, when settings
 * are given, the default lists and variables too. Comparing starts by pairing the scales of both
 * lists; list changes and object counts then rest on that one pairing, so a renamed scale stays
 * the same scale in both. The resulting summary is a plain value that can be worded in a chosen
 * language, written to JSON and read back from it.
 */
#include "zkhost/db/change_summary.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <unordered_map>
#include <variant>

#include "zk/zkfoundation.h"
#include "zkhost/core/bundle.h"

namespace zkhost::db {

namespace {

// Stands for "no partner" wherever a list position is expected, so it must stay a value that no
// position reaches.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// JSON keys of the two default lists, in the order in which captureScaleState stores them. Writer
// and reader share them, so a changed key makes JSON written earlier unreadable.
const char* const kListNames[2] = {"imperial", "metric"};

// Default scales get handle 0, which pairScales passes over, so they are paired by name alone.
std::vector<ScaleState::Scale> scalesOf(const DefaultScaleList& list) {
  std::vector<ScaleState::Scale> out;
  for (const DefaultScale& s : list.scales) out.push_back({0, s.name, s.paperUnits, s.drawingUnits});
  return out;
}

// An index that is negative or past the end gives an empty name, which compareLists takes as "no
// unit scale".
std::string unitNameOf(const DefaultScaleList& list) {
  bool valid = list.unitIndex >= 0 && static_cast<std::size_t>(list.unitIndex) < list.scales.size();
  return valid ? list.scales[static_cast<std::size_t>(list.unitIndex)].name : std::string();
}

// Length of the longest increasing run (not necessarily contiguous) of values.
std::size_t longestIncreasing(const std::vector<std::uint32_t>& values) {
  // tails[k] is the smallest value that can end an increasing run of k + 1 values. For 0, 2, 1, 3
  // it grows to {0, 2}, becomes {0, 1}, then {0, 1, 3}, so the answer is 3. Only its size matters:
  // the contents need not be a run that occurs in the input.
  std::vector<std::uint32_t> tails;
  for (std::uint32_t v : values) {
    auto at = std::lower_bound(tails.begin(), tails.end(), v);
    if (at == tails.end()) tails.push_back(v);
    else *at = v;
  }
  return tails.size();
}

// For each scale of `after`, the scale of `before` it is (kNone: a new one):
// the same handle first, then the same name without regard to case.
std::vector<std::uint32_t> pairScales(const std::vector<ScaleState::Scale>& before,
                                      const std::vector<ScaleState::Scale>& after) {
  // match is indexed by position in `after` and holds positions in `before`. taken keeps the
  // pairing one to one: a scale of `before` is given away once at most.
  std::vector<std::uint32_t> match(after.size(), kNone);
  std::vector<bool> taken(before.size(), false);
  std::size_t untaken = before.size();
  // Most scales keep their order: the one after the last found is tried
  // first. Handles are a scale's own, so those it misses are looked up
  // afterwards among the scales not yet paired, sorted, and only when any
  // are left: a scale added to a long list sorts nothing.
  bool missed = false;
  // A miss leaves next where it is. With handles 10, 11, 12 before and 10, 99, 11, 12 after, only
  // 99 misses, and as nothing is left untaken the sort is skipped. With 11 erased, 12 is held
  // against 11, misses, and is found in the sorted lookup.
  std::uint32_t next = 0;
  for (std::uint32_t j = 0; j < after.size(); ++j) {
    const std::uint64_t handle = after[j].handle;
    // Handle 0 means "no handle"; comparing it would pair unrelated default scales with each
    // other.
    if (!handle) continue;
    if (next < before.size() && before[next].handle == handle && !taken[next]) {
      match[j] = next;
      taken[next] = true;
      --untaken;
      ++next;
    } else {
      missed = true;
    }
  }
  if (missed && untaken) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byHandle;
    byHandle.reserve(untaken);
    for (std::uint32_t i = 0; i < before.size(); ++i)
      if (before[i].handle && !taken[i]) byHandle.emplace_back(before[i].handle, i);
    std::sort(byHandle.begin(), byHandle.end());
    for (std::uint32_t j = 0; j < after.size(); ++j) {
      const std::uint64_t handle = after[j].handle;
      if (!handle || match[j] != kNone) continue;
      // The first of equal handles, as a map that keeps the first one gives.
      auto at = std::lower_bound(byHandle.begin(), byHandle.end(), std::pair<std::uint64_t, std::uint32_t>{handle, 0});
      // If the first of equal handles is already paired, the others are not tried and the scale
      // goes on to the pairing by name.
      if (at != byHandle.end() && at->first == handle && !taken[at->second]) {
        match[j] = at->second;
        taken[at->second] = true;
      }
    }
  }
  // Catches a scale that was erased and made again under a new handle. emplace keeps the first of
  // names that fold alike, so a second scale with that name counts as new. "Detail" and "DETAIL"
  // pair here, and compareLists then reports a rename because it compares the names exactly.
  std::unordered_map<std::string, std::uint32_t> byName;
  for (std::uint32_t i = 0; i < before.size(); ++i)
    if (!taken[i]) byName.emplace(zkFoldCase(before[i].name), i);
  for (std::uint32_t j = 0; j < after.size(); ++j) {
    if (match[j] != kNone) continue;
    auto found = byName.find(zkFoldCase(after[j].name));
    if (found != byName.end() && !taken[found->second]) {
      match[j] = found->second;
      taken[found->second] = true;
    }
  }
  return match;
}

// match must come from pairScales for these same two lists. A paired scale can be reported as
// renamed and as reproportioned at once. Units are compared as they are, not as a ratio, so 1:2
// turned into 2:4 is a change.
ListChanges compareLists(const std::vector<ScaleState::Scale>& before, const std::string& unitBefore,
                         const std::vector<ScaleState::Scale>& after, const std::string& unitAfter,
                         const std::vector<std::uint32_t>& match) {
  ListChanges c;
  std::vector<bool> kept(before.size(), false);
  std::vector<std::uint32_t> order;  // before's positions of the paired scales, in after's order
  for (std::uint32_t j = 0; j < after.size(); ++j) {
    if (match[j] == kNone) {
      c.added.push_back(after[j].name);
      continue;
    }
    const ScaleState::Scale& b = before[match[j]];
    const ScaleState::Scale& a = after[j];
    kept[match[j]] = true;
    order.push_back(match[j]);
    if (b.name != a.name) c.renamed.push_back({b.name, a.name});
    if (b.paperUnits != a.paperUnits || b.drawingUnits != a.drawingUnits)
      c.reproportioned.push_back({a.name, b.paperUnits, b.drawingUnits, a.paperUnits, a.drawingUnits});
  }
  for (std::uint32_t i = 0; i < before.size(); ++i)
    if (!kept[i]) c.erased.push_back(before[i].name);
  // The fewest scales that must be moved to get the new order. If the old positions now read 3, 0,
  // 1, 2, the longest increasing run is 0, 1, 2 and moved is 1, not 4. Gaps left by erased scales
  // do not break a run, so erasing or adding alone moves nothing.
  c.moved = static_cast<std::uint32_t>(order.size() - longestIncreasing(order));
  // The unit scale changed when it is another scale now, not when it was renamed.
  std::uint32_t unitWas = kNone;
  // The unit scale is known by name only, so it is turned into a position first, then followed
  // through match to the name it has now. If "1:1" was renamed to "Full" and "Full" is the unit
  // scale afterwards, both names agree and no change is recorded.
  for (std::uint32_t i = 0; i < before.size() && !unitBefore.empty(); ++i)
    if (before[i].name == unitBefore) unitWas = i;
  std::string unitWasNow;
  for (std::uint32_t j = 0; j < after.size() && unitWas != kNone; ++j)
    if (match[j] == unitWas) unitWasNow = after[j].name;
  if (unitBefore.empty() ? !unitAfter.empty() : unitWasNow != unitAfter) c.unitScale = {unitBefore, unitAfter};
  return c;
}

// Counts, for each scale, the objects that gained or lost it. Both carried lists are walked side
// by side like a merge, which needs them sorted by object handle, as captureScaleState leaves
// them.
void countObjectChanges(const ScaleState& before, const ScaleState& after, const std::vector<std::uint32_t>& match,
                        ChangeSummary& summary) {
  // Each scale's identity: its position in `before`, or before's size plus its
  // position in `after` for a new one.
  const std::uint32_t nBefore = static_cast<std::uint32_t>(before.scales.size());
  // The same pairs in both states: every scale an object carries has the
  // same handle, so the same identity, in both; nothing to count.
  if (before.carried == after.carried) return;
  // These translate each state's scale handles to the shared identities. With 3 scales before, an
  // unpaired scale at position 3 afterwards gets 3 + 3 = 6, which cannot clash with a position in
  // `before`. A scale remade under a new handle keeps its old identity, so objects that carry the
  // new one in its place count as unchanged.
  std::unordered_map<std::uint64_t, std::uint32_t> idBefore, idAfter;
  for (std::uint32_t i = 0; i < nBefore; ++i) idBefore.emplace(before.scales[i].handle, i);
  for (std::uint32_t j = 0; j < after.scales.size(); ++j)
    idAfter.emplace(after.scales[j].handle, match[j] != kNone ? match[j] : nBefore + j);
  // Identities run up to the sum of both list sizes less one, so both counters are sized for that
  // sum.
  std::vector<std::uint32_t> gained(nBefore + after.scales.size()), lost(gained.size());
  // Collects the identities of one object's scales and moves the cursor past its pairs. When the
  // object is not next in this list, the cursor stays and the result is empty. Handles that are
  // not in the scale list are dropped.
  auto idsOf = [](const auto& carried, std::size_t& at, std::uint64_t object, const auto& ids,
                  std::vector<std::uint32_t>& out) {
    out.clear();
    for (; at < carried.size() && carried[at].first == object; ++at) {
      auto found = ids.find(carried[at].second);
      if (found != ids.end()) out.push_back(found->second);
    }
    // The pairs come ordered by scale handle, which need not be the order of identities; the
    // comparison and set_difference below need sorted input.
    std::sort(out.begin(), out.end());
  };
  // Objects come in ascending handles, so each list of live objects is walked once.
  auto liveIn = [](const ScaleState& s, std::size_t& at, std::uint64_t object) {
    while (at < s.objects.size() && s.objects[at] < object) ++at;
    return at < s.objects.size() && s.objects[at] == object;
  };
  std::vector<std::uint32_t> was, now, diff;
  std::size_t i = 0, j = 0, liveBefore = 0, liveAfter = 0;
  // Each round takes the smaller of the two next object handles. If `before` is at object 5 and
  // `after` at object 7, round one handles 5 with an empty `now`, and 7 follows later. Both idsOf
  // calls must run before any skip, since they are what moves the loop on.
  while (i < before.carried.size() || j < after.carried.size()) {
    std::uint64_t object = j >= after.carried.size()   ? before.carried[i].first
                           : i >= before.carried.size() ? after.carried[j].first
                                                        : std::min(before.carried[i].first, after.carried[j].first);
    idsOf(before.carried, i, object, idBefore, was);
    idsOf(after.carried, j, object, idAfter, now);
    // An object that is live in only one state was created or erased in between; its scales came
    // or went with it and are not counted.
    if (was == now || !liveIn(before, liveBefore, object) || !liveIn(after, liveAfter, object)) continue;
    diff.clear();
    // With was {0, 2} and now {0, 6}, identity 6 is gained and identity 2 is lost; 0 is in both
    // and is left out.
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(diff));
    for (std::uint32_t id : diff) ++gained[id];
    diff.clear();
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(diff));
    for (std::uint32_t id : diff) ++lost[id];
  }

  // In the order of the list afterwards, then the erased scales.
  std::vector<std::pair<std::uint32_t, std::string>> named;
  std::vector<bool> kept(nBefore, false);
  for (std::uint32_t k = 0; k < after.scales.size(); ++k) {
    // A scale that is still there goes by its present name, so counts for a renamed scale appear
    // under the new one.
    named.push_back({match[k] != kNone ? match[k] : nBefore + k, after.scales[k].name});
    if (match[k] != kNone) kept[match[k]] = true;
  }
  for (std::uint32_t k = 0; k < nBefore; ++k)
    if (!kept[k]) named.push_back({k, before.scales[k].name});
  for (const auto& [id, name] : named) {
    if (gained[id]) summary.addedToObjects.push_back({name, gained[id]});
    if (lost[id]) summary.removedFromObjects.push_back({name, lost[id]});
  }
}

// Twelve significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, and 1.0 as 1. From 1e12
// on the stream changes to exponent form.
std::string number(double value) {
  std::ostringstream out;
  out << std::setprecision(12) << value;
  return out.str();
}

// The separator is set before a part only once there is some text, so a single part gets none.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// "1 scale renamed (1:20 → Detail), 1 added, 2 erased": the noun (when
// given) after the first count only.
std::string describeList(const ListChanges& c, bool withNoun, TextLanguage language) {
  auto text = [language](const char* key) { return hostLocalizedString(key, language); };
  std::vector<std::string> clauses;
  // A count of zero adds no clause, so the noun goes to whichever kind of change turns up first:
  // with only erased and moved scales, it follows the erased count.
  auto clause = [&](std::size_t n, const char* verb, const std::vector<std::string>& names = {}) {
    if (!n) return;
    std::string line =
        withNoun && clauses.empty() ? hostCountString("IDS_ZKHOST_CHANGE_SCALES", n, language) : std::to_string(n);
    line += " " + text(verb);
    if (!names.empty()) line += " (" + joined(names, ", ") + ")";
    clauses.push_back(line);
  };
  std::vector<std::string> renames, reproportions;
  for (const auto& r : c.renamed) renames.push_back(r.from + " → " + r.to);
  for (const auto& r : c.reproportioned)
    reproportions.push_back(r.name + ": " + number(r.paperBefore) + " : " + number(r.drawingBefore) + " → " +
                            number(r.paperAfter) + " : " + number(r.drawingAfter));
  clause(c.renamed.size(), "IDS_ZKHOST_CHANGE_RENAMED", renames);
  clause(c.added.size(), "IDS_ZKHOST_CHANGE_ADDED");
  clause(c.erased.size(), "IDS_ZKHOST_CHANGE_ERASED");
  clause(c.reproportioned.size(), "IDS_ZKHOST_CHANGE_REPROPORTIONED", reproportions);
  clause(c.moved, "IDS_ZKHOST_CHANGE_MOVED");
  // This clause has no count, so it bypasses clause() and takes no noun even when it stands alone.
  if (c.unitScale) {
    auto name = [&](const std::string& n) { return n.empty() ? text("IDS_ZKHOST_CHANGE_NO_UNIT_SCALE") : n; };
    clauses.push_back(
        withArguments(text("IDS_ZKHOST_CHANGE_UNIT_SCALE"), {name(c.unitScale->first), name(c.unitScale->second)}));
  }
  return joined(clauses, ", ");
}

// "1:100 added to 3 objects, 1:50 removed from 2": the noun after the first count only.
std::string describeObjects(const ChangeSummary& s, TextLanguage language) {
  std::vector<std::string> clauses;
  // Each key needs two strings: the one ending in _OBJECTS picks its form by the count and carries
  // the noun, the plain one takes the count as its second argument. Additions and removals share
  // the clause list, so after an addition the first removal uses the short form.
  auto clause = [&](const ChangeSummary::ObjectCount& c, const std::string& key) {
    clauses.push_back(clauses.empty()
                          ? withArguments(hostCountString(key + "_OBJECTS", c.objects, language), {c.scale})
                          : withArguments(hostLocalizedString(key, language), {c.scale, std::to_string(c.objects)}));
  };
  for (const auto& c : s.addedToObjects) clause(c, "IDS_ZKHOST_CHANGE_ADDED_TO");
  for (const auto& c : s.removedFromObjects) clause(c, "IDS_ZKHOST_CHANGE_REMOVED_FROM");
  return joined(clauses, ", ");
}

// The shape written here is what listFromJson reads back; the two must change together.
// Proportions are written as pairs of paper units, then drawing units.
nlohmann::json listJson(const ListChanges& c) {
  // A default json value is null; starting from array() makes a list without entries come out as
  // [].
  nlohmann::json renamed = nlohmann::json::array(), reproportioned = nlohmann::json::array();
  for (const auto& r : c.renamed) renamed.push_back({{"from", r.from}, {"to", r.to}});
  for (const auto& r : c.reproportioned)
    reproportioned.push_back(
        {{"name", r.name}, {"before", {r.paperBefore, r.drawingBefore}}, {"after", {r.paperAfter, r.drawingAfter}}});
  // No unit scale is written as null rather than as an empty string, and listFromJson turns it
  // back.
  auto name = [](const std::string& n) { return n.empty() ? nlohmann::json(nullptr) : nlohmann::json(n); };
  return {{"added", c.added},
          {"erased", c.erased},
          {"renamed", renamed},
          {"reproportioned", reproportioned},
          {"moved", c.moved},
          {"unitScale", c.unitScale ? nlohmann::json{{"from", name(c.unitScale->first)}, {"to", name(c.unitScale->second)}}
                                    : nlohmann::json(nullptr)}};
}

nlohmann::json valueJson(const VarValue& v) {
  return std::holds_alternative<std::int16_t>(v) ? nlohmann::json(std::get<std::int16_t>(v))
                                                  : nlohmann::json(std::get<std::string>(v));
}

nlohmann::json countsJson(const std::vector<ChangeSummary::ObjectCount>& counts) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : counts) out.push_back({{"scale", c.scale}, {"objects", c.objects}});
  return out;
}

}  // namespace

// Takes only what the database holds. defaults and variables stay unset, and summarizeChanges then
// leaves both out of the comparison.
ScaleState captureScaleState(const Database& db) {
  ScaleState s;
  // The order of the list is kept, because compareLists derives the moved count from it.
  for (std::uint32_t i : db.scaleList()) {
    const Record& r = db.record(i);
    s.scales.push_back({r.handle, r.text, r.paperUnits(), r.drawingUnits()});
  }
  if (db.unitScale() != kNoIndex) s.unitScale = db.record(db.unitScale()).text;
  s.objects.reserve(db.recordCount());
  // Two scales per record is only a first guess at the size; the vector grows when objects carry
  // more.
  s.carried.reserve(2 * static_cast<std::size_t>(db.recordCount()));
  for (std::uint32_t i = 0; i < db.recordCount(); ++i) {
    const Record& r = db.record(i);
    if (!isEntity(r.kind) || !canCarryScales(r.kind) || r.erased()) continue;
    // An attribute goes with its owner: once the owner is erased it counts as gone, even if its
    // own record is not marked erased.
    if (r.kind == Kind::Attribute && db.record(r.owner).erased()) continue;
    s.objects.push_back(r.handle);
    // Pairs hold the scale's handle, not its record index, because the comparison looks scales up
    // by handle.
    for (std::uint32_t scale : r.scales) s.carried.push_back({r.handle, db.record(scale).handle});
  }
  // Records mostly come in ascending handles already.
  if (!std::is_sorted(s.objects.begin(), s.objects.end())) std::sort(s.objects.begin(), s.objects.end());
  // Pairs sort by object handle, then by scale handle. This gathers each object's scales together,
  // on which the merge in countObjectChanges relies, and lets two states with the same pairs
  // compare equal.
  if (!std::is_sorted(s.carried.begin(), s.carried.end())) std::sort(s.carried.begin(), s.carried.end());
  return s;
}

// Adds the two default lists, in the order of kListNames, and the variables to the database's own
// state.
ScaleState captureScaleState(const Database& db, const Settings& settings) {
  ScaleState s = captureScaleState(db);
  s.defaults = {settings.defaultScaleList(0), settings.defaultScaleList(1)};
  s.variables = db.variables().values();
  return s;
}

bool ListChanges::empty() const {
  return added.empty() && erased.empty() && renamed.empty() && reproportioned.empty() && moved == 0 && !unitScale;
}

// Default lists or variables that were compared and found equal are present but empty, and count
// as no change here just as absent ones do.
bool ChangeSummary::empty() const {
  bool defaultsEmpty = !defaultLists || ((*defaultLists)[0].empty() && (*defaultLists)[1].empty());
  return scaleList.empty() && addedToObjects.empty() && removedFromObjects.empty() && defaultsEmpty &&
         (!variables || variables->empty());
}

// Both states should come from the same database, since scales and objects are matched by handle.
// The one pairing made here serves the list comparison and the object counts, so the two agree on
// which scale is which.
ChangeSummary summarizeChanges(const ScaleState& before, const ScaleState& after) {
  ChangeSummary summary;
  std::vector<std::uint32_t> match = pairScales(before.scales, after.scales);
  summary.scaleList = compareLists(before.scales, before.unitScale, after.scales, after.unitScale, match);
  countObjectChanges(before, after, match, summary);
  // Set only when both states hold default lists: an unset optional means "not compared", a set
  // one with empty lists means "compared and equal". The variables below follow the same rule.
  if (before.defaults && after.defaults) {
    summary.defaultLists.emplace();
    for (int m = 0; m < 2; ++m) {
      // With no handles to go by, a default scale given a new name shows up as one erased and one
      // added; only a change of case is seen as a rename.
      std::vector<ScaleState::Scale> b = scalesOf((*before.defaults)[m]), a = scalesOf((*after.defaults)[m]);
      (*summary.defaultLists)[m] =
          compareLists(b, unitNameOf((*before.defaults)[m]), a, unitNameOf((*after.defaults)[m]), pairScales(b, a));
    }
  }
  if (before.variables && after.variables) {
    summary.variables.emplace();
    for (const auto& [name, to] : *after.variables) {
      const auto& key = name;  // a structured binding cannot be captured by every compiler we build with
      auto was = std::find_if(before.variables->begin(), before.variables->end(),
                              [&key](const auto& v) { return v.first == key; });
      // A variable that is missing from `before` has no old value to show and is passed over, as
      // is one that is found only in `before`, since the loop runs over `after`.
      if (was != before.variables->end() && !(was->second == to)) summary.variables->push_back({name, was->second, to});
    }
  }
  return summary;
}

// The quotes tell a text "1" from the number 1 in the sentence.
std::string describeValue(const VarValue& value) {
  return std::holds_alternative<std::int16_t>(value) ? std::to_string(std::get<std::int16_t>(value))
                                                      : "\"" + std::get<std::string>(value) + "\"";
}

// Sections are joined by "; " and the clauses inside them by ", ", so the reader can tell where
// one subject ends. The order is fixed: scale list, objects, default lists, variables.
std::string describeChanges(const ChangeSummary& summary, std::string_view label, TextLanguage language) {
  // Must stay in the order of the defaultLists array: 0 is imperial, 1 is metric.
  static const char* const kListKeys[2] = {"IDS_ZKHOST_CHANGE_IMPERIAL_LIST", "IDS_ZKHOST_CHANGE_METRIC_LIST"};
  std::vector<std::string> sections;
  if (!summary.scaleList.empty()) sections.push_back(describeList(summary.scaleList, true, language));
  std::string objects = describeObjects(summary, language);
  if (!objects.empty()) sections.push_back(objects);
  for (int m = 0; m < 2 && summary.defaultLists; ++m) {
    const ListChanges& list = (*summary.defaultLists)[m];
    if (list.empty()) continue;
    // The list's clauses become the argument of a string that is chosen per list, so the counts
    // inside go without the noun.
    sections.push_back(withArguments(hostLocalizedString(kListKeys[m], language), {describeList(list, false, language)}));
  }
  if (summary.variables && !summary.variables->empty()) {
    std::vector<std::string> variables;
    for (const auto& v : *summary.variables) variables.push_back(v.name + ": " + describeValue(v.from) + " → " + describeValue(v.to));
    sections.push_back(joined(variables, ", "));
  }
  std::string text =
      sections.empty() ? hostLocalizedString("IDS_ZKHOST_CHANGE_NOTHING", language) : joined(sections, "; ");
  // The label is put in front of the "nothing changed" text as well.
  return label.empty() ? text : std::string(label) + ": " + text;
}

// defaultLists and variables are left out when they were not compared, while an empty variables
// array means they were compared and equal. changesFromJson restores that difference. "changed" is
// there for readers of the JSON; reading back ignores it, as empty() can work it out again.
nlohmann::json changesJson(const ChangeSummary& summary) {
  nlohmann::json out = {{"changed", !summary.empty()},
                        {"scaleList", listJson(summary.scaleList)},
                        {"objects",
                         {{"added", countsJson(summary.addedToObjects)},
                          {"removed", countsJson(summary.removedFromObjects)}}}};
  if (summary.defaultLists)
    out["defaultLists"] = {{kListNames[0], listJson((*summary.defaultLists)[0])},
                           {kListNames[1], listJson((*summary.defaultLists)[1])}};
  if (summary.variables) {
    out["variables"] = nlohmann::json::array();
    for (const auto& v : *summary.variables)
      out["variables"].push_back({{"name", v.name}, {"from", valueJson(v.from)}, {"to", valueJson(v.to)}});
  }
  return out;
}

namespace {

// at() and get() throw on a missing key or an unfit type. Nothing is caught here: changesFromJson
// turns such an exception into an empty result for the whole summary.
ListChanges listFromJson(const nlohmann::json& j) {
  ListChanges c;
  c.added = j.at("added").get<std::vector<std::string>>();
  c.erased = j.at("erased").get<std::vector<std::string>>();
  for (const auto& r : j.at("renamed")) c.renamed.push_back({r.at("from").get<std::string>(), r.at("to").get<std::string>()});
  for (const auto& r : j.at("reproportioned")) {
    const auto& b = r.at("before");
    const auto& a = r.at("after");
    c.reproportioned.push_back({r.at("name").get<std::string>(), b.at(0).get<double>(), b.at(1).get<double>(),
                                a.at(0).get<double>(), a.at(1).get<double>()});
  }
  c.moved = j.at("moved").get<std::uint32_t>();
  const auto& unit = j.at("unitScale");
  auto name = [](const nlohmann::json& n) { return n.is_null() ? std::string() : n.get<std::string>(); };
  if (!unit.is_null()) c.unitScale = std::make_pair(name(unit.at("from")), name(unit.at("to")));
  return c;
}

std::vector<ChangeSummary::ObjectCount> countsFromJson(const nlohmann::json& j) {
  std::vector<ChangeSummary::ObjectCount> out;
  for (const auto& c : j) out.push_back({c.at("scale").get<std::string>(), c.at("objects").get<std::uint32_t>()});
  return out;
}

// The JSON type alone decides which kind of value comes back, so a text "5" stays text and a bare
// 5 becomes an int16.
VarValue valueFromJson(const nlohmann::json& j) {
  if (j.is_string()) return j.get<std::string>();
  return j.get<std::int16_t>();
}

}  // namespace

// The inverse of changesJson, all or nothing: one json exception anywhere discards what was read
// so far and returns nullopt.
std::optional<ChangeSummary> changesFromJson(const nlohmann::json& json) {
  try {
    ChangeSummary s;
    s.scaleList = listFromJson(json.at("scaleList"));
    s.addedToObjects = countsFromJson(json.at("objects").at("added"));
    s.removedFromObjects = countsFromJson(json.at("objects").at("removed"));
    // The check must come first: json is const here, and operator[] on a const object may not be
    // used with a missing key.
    if (json.contains("defaultLists"))
      s.defaultLists = std::array<ListChanges, 2>{listFromJson(json["defaultLists"].at(kListNames[0])),
                                                  listFromJson(json["defaultLists"].at(kListNames[1]))};
    if (json.contains("variables")) {
      s.variables.emplace();
      for (const auto& v : json["variables"])
        s.variables->push_back({v.at("name").get<std::string>(), valueFromJson(v.at("from")), valueFromJson(v.at("to"))});
    }
    return s;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace zkhost::db
