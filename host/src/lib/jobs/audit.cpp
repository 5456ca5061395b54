// zkhost audit (audit.h): each drawing read without its writer lock, its
// findings as a JSON record (what a member process sends back, and what the
// text, CSV and the fix script are made from), the pool of processes that
// read them, the project table.
#include "zkhost/jobs/audit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include "zk/zkfoundation.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/files/settings.h"
#include "zkhost/jobs/audit_report.h"
#include "zkhost/jobs/batch.h"
#include "zkhost/jobs/member_process.h"

namespace zkhost::jobs {

using nlohmann::json;

std::size_t referenceSuffixLength(std::string_view name) {
  // (_[0-9]+|_XREF)+ at the end, taken from the end backwards.
  std::size_t end = name.size();
  while (end > 0) {
    std::size_t at = end;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    if (at < end && at > 0 && name[at - 1] == '_') {
      end = at - 1;
      continue;
    }
    if (end >= 5 && name.substr(end - 5, 5) == "_XREF") {
      end -= 5;
      continue;
    }
    break;
  }
  return name.size() - end;
}

namespace {

std::string number(double value) {
  std::ostringstream out;
  out << std::setprecision(12) << value;
  return out.str();
}

// Units as ScaleListLine's add takes them: "1:50".
std::string unitsText(double paper, double drawing) { return number(paper) + ":" + number(drawing); }

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

json finding(const std::string& kind, const std::string& text, const std::string& fix) {
  return {{"kind", kind}, {"text", text}, {"fix", fix}};
}

// The folded names of a list.
std::set<std::string> foldedNames(const DefaultScaleList& list) {
  std::set<std::string> names;
  for (const DefaultScale& s : list.scales) names.insert(zkFoldCase(s.name));
  return names;
}

int measurementOf(const db::Database& d) {
  VarValue units;
  return d.variables().get("MEASUREMENT", units) == Zenk::eOk && units == VarValue(std::int16_t{1}) ? 1 : 0;
}

// The scales of a ratio in a drawing, as merge groups them.
struct DuplicateGroup {
  std::vector<std::uint32_t> rows;  // list order
  std::uint32_t keep = db::kNoIndex;
  std::vector<std::uint32_t> merged;
};

}  // namespace

json auditDrawing(const db::Database& d, const std::string& path, const Settings* standard, const Settings& defaults,
                  std::size_t maxScales) {
  const int measurement = measurementOf(d);
  const std::vector<std::uint32_t> uses = d.scaleUseCounts();
  const std::vector<std::uint32_t>& list = d.scaleList();
  std::size_t objects = 0, annotative = 0, used = 0;
  for (std::uint32_t i = 0; i < d.recordCount(); ++i) {
    const db::Record& r = d.record(i);
    if (!db::isEntity(r.kind) || r.erased()) continue;
    if (r.kind == db::Kind::Attribute && d.record(r.owner).erased()) continue;
    ++objects;
    if (r.has(db::kAnnotative)) ++annotative;
  }
  for (std::uint32_t s : list) used += uses[s] != 0;
  auto name = [&](std::uint32_t s) -> const std::string& { return d.record(s).text; };
  auto xref = [&](std::uint32_t s) { return d.record(s).has(db::kXref); };

  const DefaultScaleList* standardList = standard ? &standard->defaultScaleList(measurement) : nullptr;
  const std::set<std::string> protectedNames =
      foldedNames(standardList ? *standardList : defaults.defaultScaleList(measurement));
  // The standard's name of a ratio, the first it lists.
  auto standardNameOf = [&](double ratio) -> const DefaultScale* {
    if (!standardList) return nullptr;
    for (const DefaultScale& s : standardList->scales)
      if (s.paperUnits / s.drawingUnits == ratio) return &s;
    return nullptr;
  };
  auto ratioOf = [&](std::uint32_t s) { return d.record(s).paperUnits() / d.record(s).drawingUnits(); };

  // Duplicates: per ratio in list order, external-reference scales left out;
  // kept: the unit scale, else the first name without a reference suffix,
  // else the first; a pair whose names are both protected is no duplicate.
  std::vector<DuplicateGroup> groups;
  {
    std::map<double, std::size_t> byRatio;
    for (std::uint32_t s : list) {
      if (xref(s) || !(d.record(s).drawingUnits() > 0)) continue;
      auto [it, added] = byRatio.emplace(ratioOf(s), groups.size());
      if (added) groups.emplace_back();
      groups[it->second].rows.push_back(s);
    }
    for (DuplicateGroup& g : groups) {
      if (g.rows.size() < 2) continue;
      auto keep = std::find(g.rows.begin(), g.rows.end(), d.unitScale());
      if (keep == g.rows.end())
        keep = std::find_if(g.rows.begin(), g.rows.end(), [&](std::uint32_t s) { return referenceSuffixLength(name(s)) == 0; });
      g.keep = keep == g.rows.end() ? g.rows.front() : *keep;
      for (std::uint32_t s : g.rows)
        if (s != g.keep && s != d.unitScale() &&
            !(protectedNames.count(zkFoldCase(name(s))) && protectedNames.count(zkFoldCase(name(g.keep)))))
          g.merged.push_back(s);
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const DuplicateGroup& g) { return g.merged.empty(); }),
                 groups.end());
  }
  std::set<std::uint32_t> inGroups;
  for (const DuplicateGroup& g : groups) inGroups.insert(g.merged.begin(), g.merged.end());
  // The current scale is in use as the scale model space is shown at, as purge keeps it.
  auto unused = [&](std::uint32_t s) {
    return uses[s] == 0 && s != d.unitScale() && s != d.currentScale() && !xref(s);
  };

  json findings = json::array();
  for (std::uint32_t s : list) {
    const bool suffix = referenceSuffixLength(name(s)) > 0;
    if (!xref(s) && !suffix) continue;
    const bool isUsed = uses[s] != 0;
    std::string fix;
    if (xref(s))
      fix = "none: it belongs to its external reference";
    else if (unused(s))
      fix = "ScaleListLine purge";
    else if (inGroups.count(s))
      fix = "ScaleListLine merge";
    else if (d.findScale(name(s).substr(0, name(s).size() - referenceSuffixLength(name(s)))) == db::kNoIndex)
      fix = "ScaleListLine rename";
    else
      fix = "ScaleListLine rename (to a name of your choice)";
    json f = finding("external",
                     inQuotes(name(s)) + (xref(s) ? " is an external-reference scale" : " has a reference suffix") +
                         (isUsed ? ", used by " + std::to_string(uses[s]) + (uses[s] == 1 ? " object" : " objects")
                                 : ", used by no object"),
                     fix);
    f["scale"] = name(s);
    f["xref"] = xref(s);
    f["used"] = isUsed;
    if (fix == "ScaleListLine rename") {
      f["renameTo"] = name(s).substr(0, name(s).size() - referenceSuffixLength(name(s)));
      f["units"] = unitsText(d.record(s).paperUnits(), d.record(s).drawingUnits());
    }
    findings.push_back(std::move(f));
  }
  for (std::uint32_t s : list) {
    if (!unused(s)) continue;
    json f = finding("unused", inQuotes(name(s)) + " is used by no object", "ScaleListLine purge");
    f["scale"] = name(s);
    findings.push_back(std::move(f));
  }
  for (const DuplicateGroup& g : groups) {
    const DefaultScale* standardName = standardNameOf(ratioOf(g.keep));
    // Merged into the name the standard has, else the one merge auto keeps.
    std::string into = standardName ? standardName->name : name(g.keep);
    std::vector<std::string> names, from;
    std::string listed;
    for (std::uint32_t s : g.rows) {
      if (s != g.keep && std::find(g.merged.begin(), g.merged.end(), s) == g.merged.end()) continue;
      names.push_back(name(s));
      listed += (listed.empty() ? "" : ", ") + inQuotes(name(s));
      if (zkFoldCase(name(s)) == zkFoldCase(into)) continue;
      from.push_back(name(s));
    }
    json f = finding("duplicate",
                     listed + " are the same ratio " + unitsText(d.record(g.keep).paperUnits(), d.record(g.keep).drawingUnits()) +
                         "; keep " + inQuotes(into),
                     standardName ? "ScaleListLine merge" : "ScaleListLine merge auto");
    f["scales"] = names;
    f["keep"] = into;
    f["merge"] = from;
    if (standardName) f["standardUnits"] = unitsText(standardName->paperUnits, standardName->drawingUnits);
    findings.push_back(std::move(f));
  }
  if (standardList) {
    for (const DefaultScale& s : standardList->scales) {
      if (d.findScale(s.name) != db::kNoIndex) continue;
      json f = finding("missing", inQuotes(s.name) + " of the standard is missing", "ScaleListLine add");
      f["scale"] = s.name;
      f["units"] = unitsText(s.paperUnits, s.drawingUnits);
      findings.push_back(std::move(f));
    }
    const std::set<std::string> standardNames = foldedNames(*standardList);
    for (std::uint32_t s : list) {
      if (xref(s) || standardNames.count(zkFoldCase(name(s))) || !(d.record(s).drawingUnits() > 0)) continue;
      const DefaultScale* other = standardNameOf(ratioOf(s));
      if (!other) continue;
      const bool present = d.findScale(other->name) != db::kNoIndex;
      json f = finding("off-standard", inQuotes(name(s)) + " is " + inQuotes(other->name) + " in the standard",
                       present ? "ScaleListLine merge" : "ScaleListLine rename");
      f["scale"] = name(s);
      f["standard"] = other->name;
      f["units"] = unitsText(other->paperUnits, other->drawingUnits);
      findings.push_back(std::move(f));
    }
  }
  if (list.size() > maxScales) {
    json f = finding("bloated", std::to_string(list.size()) + " scales, more than " + std::to_string(maxScales),
                     "ScaleListLine purge");
    f["scales"] = list.size();
    findings.push_back(std::move(f));
  }
  return {{"drawing", path},     {"measurement", measurement ? "metric" : "imperial"},
          {"scales", list.size()}, {"used", used},
          {"objects", objects},  {"annotative", annotative},
          {"findings", findings}};
}

namespace {

// --- The fix script ---------------------------------------------------------------------

json step(std::vector<std::string> input) {
  input.push_back("done");
  return {{"command", "ScaleListLine"}, {"input", input}, {"ifPresent", true}};
}

}  // namespace

std::string fixScript(const std::vector<json>& records) {
  // A scale goes into another by a merge of both names (which leaves alone a
  // drawing that lacks one of them); the other is added first where it may
  // be absent (a standard name, a name without its reference suffix), so the
  // merge renames. Then the purge, and the missing standard scales last (a
  // purge would take them away again). Each step once, in the order found.
  struct Move {
    std::string from, into, units;  // units: of the scale added first; empty for none
  };
  std::vector<Move> moves;
  std::set<std::pair<std::string, std::string>> seenMoves;
  std::vector<std::pair<std::string, std::string>> adds;
  std::set<std::string> seenAdds;
  bool purge = false;
  auto move = [&](const std::string& from, const std::string& into, const std::string& units) {
    if (zkFoldCase(from) != zkFoldCase(into) && seenMoves.insert({zkFoldCase(from), zkFoldCase(into)}).second)
      moves.push_back({from, into, units});
  };
  for (const json& r : records) {
    if (!r.contains("findings")) continue;
    for (const json& f : r["findings"]) {
      const std::string kind = f["kind"];
      if (kind == "unused") purge = true;
      if (kind == "external" && f.contains("renameTo")) move(f["scale"], f["renameTo"], f["units"]);
      if (kind == "duplicate")
        for (const json& from : f["merge"]) move(from, f["keep"], f.value("standardUnits", ""));
      if (kind == "off-standard") move(f["scale"], f["standard"], f["units"]);
      if (kind == "missing" && seenAdds.insert(zkFoldCase(f["scale"].get<std::string>())).second)
        adds.emplace_back(f["scale"], f["units"]);
    }
  }
  std::string out;
  auto emit = [&](const json& j) { out += j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; };
  std::set<std::string> added;
  for (const Move& m : moves) {
    // The merge reads names as patterns: one with * ? or a comma is merged by hand.
    if ((m.from + m.into).find_first_of("*?,") != std::string::npos) {
      std::cerr << "zkhost audit: the fix script leaves \"" << m.from << "\" into \"" << m.into
                << "\" to be done by hand: a name with * ? or a comma cannot be merged by name\n";
      continue;
    }
    if (!m.units.empty() && added.insert(zkFoldCase(m.into)).second) emit(step({"add", m.into, m.units}));
    emit(step({"merge", m.from + "," + m.into, m.into}));
  }
  if (purge) emit(step({"purge"}));
  for (const auto& [name, units] : adds) emit(step({"add", name, units}));
  return out;
}

namespace {

// --- Reading the drawings, in a few processes -------------------------------------------------

struct Reader {
  const Settings* standard;
  const Settings& defaults;
  std::size_t maxScales;

  json operator()(const std::string& path) const {
    try {
      std::unique_ptr<db::Database> d = files::loadDrawing(path);
      return auditDrawing(*d, path, standard, defaults, maxScales);
    } catch (const std::exception& e) {
      return {{"drawing", path}, {"error", e.what()}};
    }
  }
};

// The index of the next drawing to read, in memory the members share: each
// takes the next one when it is done with its last, so that a member on a
// busy processor takes fewer and none is left waiting for a slow one.
class DrawingQueue {
 public:
  DrawingQueue() {
    void* at = mmap(nullptr, sizeof(Next), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::runtime_error(std::string("cannot share memory with the processes: ") + strerror(errno));
    mNext = new (at) Next(0);
  }
  ~DrawingQueue() { munmap(mNext, sizeof(Next)); }
  DrawingQueue(const DrawingQueue&) = delete;
  DrawingQueue& operator=(const DrawingQueue&) = delete;

  std::size_t take() { return mNext->fetch_add(1, std::memory_order_relaxed); }

 private:
  using Next = std::atomic<std::size_t>;
  static_assert(Next::is_always_lock_free, "shared between processes, the counter must not need a lock");
  Next* mNext;
};

// A process that audits the drawings it takes from the queue and writes a
// record a line ({"index": N, "record": {...}}) to its pipe.
class AuditMember {
 public:
  AuditMember(const std::vector<std::string>& drawings, DrawingQueue& queue, const Reader& read) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
    // Its records go to its standard output, the pipe; its standard error is the audit's.
    auto work = [&] {
      for (std::size_t i; (i = queue.take()) < drawings.size();) {
        std::string line = json{{"index", i}, {"record", read(drawings[i])}}.dump(-1, ' ', false,
                                                                                    json::error_handler_t::replace) + "\n";
        for (std::size_t at = 0; at < line.size();) {
          ssize_t n = ::write(1, line.data() + at, line.size() - at);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return 1;
          at += static_cast<std::size_t>(n);
        }
      }
      return 0;
    };
    try {
      mPid = startMember(fds[1], -1, work);
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw;
    }
    ::close(fds[1]);
    mFd = fds[0];
  }
  ~AuditMember() {
    if (mFd >= 0) ::close(mFd);
    if (mPid > 0) {
      if (!mDone) kill(mPid, SIGKILL);
      while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  AuditMember(const AuditMember&) = delete;
  AuditMember& operator=(const AuditMember&) = delete;

  int fd() const { return mFd; }
  // Reads what is there; each whole line to take. False at its end.
  template <class Take>
  bool read(Take take) {
    char buf[65536];
    ssize_t n = ::read(mFd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
      ::close(mFd);
      mFd = -1;
      mDone = true;
      return false;
    }
    mPending.append(buf, static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t nl; (nl = mPending.find('\n', from)) != std::string::npos; from = nl + 1)
      take(json::parse(mPending.substr(from, nl - from), nullptr, false));
    mPending.erase(0, from);
    return true;
  }

 private:
  pid_t mPid = -1;
  int mFd = -1;
  bool mDone = false;
  std::string mPending;
};

// Whether one of the kinds was found.
bool foundAny(const std::vector<json>& records, const std::vector<std::string>& kinds) {
  for (const json& r : records)
    if (!auditFailed(r))
      for (const json& f : r["findings"])
        if (std::find(kinds.begin(), kinds.end(), f["kind"]) != kinds.end()) return true;
  return false;
}

// Reads every drawing, a few processes at a time, the progress on the terminal;
// each record given to show in the order of the drawings.
std::vector<json> readAll(const std::vector<std::string>& drawings, unsigned jobs, const Reader& read,
                          const std::function<void(const json&)>& show, Progress& progress) {
  std::vector<json> records(drawings.size());
  // Shown in the order of the drawings, each once those before it are in, so
  // that the output is the same whatever the number of processes.
  std::vector<bool> taken(drawings.size(), false);
  std::size_t shown = 0;
  auto take = [&](std::size_t i) {
    taken[i] = true;
    for (; shown < records.size() && taken[shown]; ++shown) show(records[shown]);
  };
  if (jobs <= 1) {
    for (std::size_t i = 0; i < drawings.size(); ++i) {
      records[i] = read(drawings[i]);
      take(i);
    }
    return records;
  }
  DrawingQueue queue;
  std::vector<std::unique_ptr<AuditMember>> members;
  for (unsigned k = 0; k < jobs; ++k) members.push_back(std::make_unique<AuditMember>(drawings, queue, read));
  std::vector<bool> got(drawings.size(), false);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<AuditMember*> owners;
    for (auto& m : members)
      if (m->fd() >= 0) {
        fds.push_back({m->fd(), POLLIN, 0});
        owners.push_back(m.get());
      }
    if (fds.empty()) break;
    poll(fds.data(), fds.size(), 250);
    for (std::size_t k = 0; k < fds.size(); ++k)
      if (fds[k].revents)
        owners[k]->read([&](const json& line) {
          if (!line.is_object() || !line.contains("index")) return;
          std::size_t i = line["index"];
          if (i >= records.size() || got[i]) return;
          got[i] = true;
          records[i] = line["record"];
          take(i);
        });
    progress.draw();
  }
  for (std::size_t i = 0; i < drawings.size(); ++i)
    if (!got[i]) {
      records[i] = {{"drawing", drawings[i]}, {"error", "the process that read it ended before it was done"}};
      take(i);
    }
  return records;
}

}  // namespace

int runAudit(const AuditOptions& options) {
  if (options.join) return joinAudits(options);
  std::string error;
  std::vector<std::pair<std::string, std::string>> skipped;
  std::vector<std::string> drawings = collectDrawings(options.inputs, options.recursive, error, skipped, options.shard);
  std::optional<Settings> standard;
  if (error.empty() && !options.standard.empty()) {
    try {
      standard = loadStandard(options.standard);
    } catch (const std::exception& e) {
      error = std::string("the standard: ") + e.what();
    }
  }
  if (error.empty()) error = checkAuditOutputs(options);
  if (!error.empty()) {
    std::cerr << "zkhost audit: " << error << "\n";
    return 2;
  }
  // Without a standard, the default lists name the pairs that are no duplicates.
  Settings defaults;
  if (const std::string path = defaultSettingsPath(); !path.empty())
    if (auto problem = loadSettings(defaults, path)) std::cerr << "zkhost audit: " << *problem << "\n";

  const bool text = options.format == "text";
  for (const auto& [path, why] : skipped) std::cout << path << ": skipped: " << why << "\n";
  if (options.format == "csv") std::cout << auditCsvHeader();
  std::cout << std::flush;
  Progress progress(drawings.size(), text && isatty(STDOUT_FILENO) == 1);
  const Reader read{standard ? &*standard : nullptr, defaults, options.maxScales};
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, drawings.size()));
  auto show = [&](const json& r) {
    if (text) progress.finished(!auditFailed(r) && r["findings"].empty(), auditRecordLine(r));
    else std::cout << auditOutput(r, options.format);
  };
  std::vector<json> records;
  try {
    records = readAll(drawings, jobs, read, show, progress);
  } catch (const std::exception& e) {
    progress.clear();
    std::cerr << "zkhost audit: " << e.what() << "\n";
    return 1;
  }
  progress.clear();
  return finishAudit(records, standardJson(standard ? &*standard : nullptr, options.standard), options);
}

std::string auditOutput(const json& record, const std::string& format) {
  if (format == "json") return jsonLine(record);
  if (format == "csv") return auditCsvRow(record);
  return auditRecordLine(record) + "\n";
}

std::string checkAuditOutputs(const AuditOptions& options) {
  for (const auto& [file, what] : {std::pair{options.fixScript, "fix script"}, std::pair{options.html, "page"}}) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (!file.empty() && !folder.empty() && !std::filesystem::is_directory(folder, ec))
      return std::string("the folder of the ") + what + " " + file + " does not exist";
  }
  return {};
}

int finishAudit(const std::vector<json>& records, const json& standard, const AuditOptions& options) {
  if (options.format == "text") printAuditTable(std::cout, records);
  if (options.format == "json") std::cout << jsonLine(auditSummary(records, standard));
  std::cout << std::flush;
  bool ok = std::none_of(records.begin(), records.end(), auditFailed) && !foundAny(records, options.failOn);
  auto write = [&ok](const std::string& file, const char* what, const std::function<std::string()>& make) {
    if (file.empty()) return;
    try {
      files::writeFileAtomically(file, make());
    } catch (const std::exception& e) {
      std::cerr << "zkhost audit: " << what << ": " << e.what() << "\n";
      ok = false;
    }
  };
  write(options.fixScript, "the fix script", [&] { return fixScript(records); });
  write(options.html, "the page", [&] { return auditHtml(records, standard); });
  return ok ? 0 : 1;
}

}  // namespace zkhost::jobs
