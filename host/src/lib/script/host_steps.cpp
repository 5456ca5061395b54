// The host-level steps of zkhost scripts (docs/script-steps.md): what a user
// does at the host's command line. They apply only while no modal window is
// open; the dialog steps answer the windows.
#include "built_in_steps.h"

#include <algorithm>
#include <optional>

#include "zkhost/core/commands.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/input.h"
#include "zkhost/db/db.h"
#include "zkhost/script/history.h"
#include "zkhost/script/script.h"
#include "zkhost/core/strings.h"
#include "zkhost/ui/ui.h"
#include "zkhost/core/variables.h"

namespace zkhost {

namespace {

// Strips spaces and tabs only. For " \tUNDO " first is 2 and the last kept position 5, so 5 - 2 +
// 1 = 4 characters remain; a text of blanks alone gives an empty one.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void requireCommandLine(const std::string& step) {
  if (ui::Modal* m = ui::top())
    throw StepError("\"" + step + "\" is a step of the command line, but " + m->name() +
                    " is open: answer it first");
}

// Turns a script's JSON value into the variable's own type, or throws a StepError that names the
// variable. A number written as 2.0 is refused, since JSON parsing makes it a floating-point
// value.
VarValue variableValue(const VariableDefinition& def, const nlohmann::json& value) {
  if (def.type == VarType::kText) {
    if (!value.is_string()) throw StepError(hostFormattedString("IDS_ZKHOST_VAR_TAKES_TEXT", {def.name, value.dump()}));
    return value.get<std::string>();
  }
  if (!value.is_number_integer())
    throw StepError(hostFormattedString("IDS_ZKHOST_VAR_TAKES_WHOLE_NUMBER", {def.name, value.dump()}));
  // Read as 64 bits and checked before it is narrowed. Cast first, 70000 would wrap to 4464 and
  // could pass the range check.
  auto n = value.get<std::int64_t>();
  if (n < def.min || n > def.max)
    throw StepError(hostFormattedString("IDS_ZKHOST_VAR_OUT_OF_RANGE", {def.name, std::to_string(def.min),
                                                                        std::to_string(def.max), std::to_string(n)}));
  return static_cast<std::int16_t>(n);
}

// A step's record, then what it changed as a record of its own.
void writeChanges(nlohmann::json record, StepContext& ctx) {
  // The record is the function's own copy, so its "changes" can be taken out without touching the
  // caller's.
  std::string changes = record.value("changes", "");
  record.erase("changes");
  ctx.transcript.write(record);
  if (!changes.empty()) ctx.transcript.write({{"line", ctx.line}, {"changes", changes}});
}

// The name and the value are checked before the undo scope opens, so a malformed step touches
// neither the variable nor the history.
void setvarStep(const nlohmann::json& step, StepContext& ctx) {
  requireCommandLine("setvar");
  const auto& name = step.at("setvar");
  if (!name.is_string()) throw StepError("\"setvar\" names a system variable, not " + name.dump());
  if (!step.contains("value")) throw StepError("\"setvar\" needs a \"value\"");
  const VariableDefinition* def = findVariable(name.get<std::string>());
  if (!def) {
    std::vector<std::string> names;
    for (const VariableDefinition& d : variableDefinitions()) names.push_back(d.name);
    const std::string& given = name.get<std::string>();
    throw StepError(hostFormattedString("IDS_ZKHOST_UNKNOWN_VARIABLE", {given}) + localizedDidYouMean(given, names));
  }
  VarValue value = variableValue(*def, step.at("value"));
  VarValue before;
  // If the old value can't be read, the new one counts as a change.
  const bool known = getVariable(def->name, before) == Zenk::eOk;
  // Opened before the variable is set, as the recorder has to be running when the change is made.
  History::StepScope undoStep(def->name);
  const Zenk::ErrorStatus status = setVariable(def->name, value);
  // Has to come before the throws below: they run the scope's destructor, which would otherwise
  // put a refused step's outcome into the history's line.
  if (status != Zenk::eOk) undoStep.discard();
  switch (status) {
    case Zenk::eOk:
      // A drawing's variable is part of the drawing: a new value is a change to save.
      if (def->scope == VarScope::kDrawing && (!known || before != value))
        if (db::Database* db = db::Database::current()) db->setModified(true);
      // Ended here rather than by the destructor, because takeLine() below needs the line that
      // finishing leaves.
      undoStep.finish();
      break;
    case Zenk::eNoDatabase:
      throw StepError(hostFormattedString("IDS_ZKHOST_VAR_NEEDS_DRAWING", {def->name}));
    case Zenk::eNotApplicable:
      throw StepError(hostFormattedString("IDS_ZKHOST_VAR_READ_ONLY", {def->name}));
    default:
      throw StepError(hostFormattedString("IDS_ZKHOST_VAR_REFUSED", {def->name, step.at("value").dump()}));
  }
  writeChanges({{"line", ctx.line}, {"step", "setvar"}, {"name", def->name}, {"value", step.at("value")},
                {"changes", History::instance().takeLine()}},
               ctx);
}

// The ids are gathered in full before the selection is set, so one bad handle leaves the earlier
// selection in place.
void pickfirstStep(const nlohmann::json& step, StepContext& ctx) {
  requireCommandLine("pickfirst");
  const auto& list = step.at("pickfirst");
  if (!list.is_array() && list != "all")
    throw StepError("\"pickfirst\" takes an array of handles or \"all\", not " + list.dump());
  db::Database* db = db::Database::current();
  if (!db) throw StepError("no drawing is open");
  std::vector<ZkDbObjectId> ids;
  // "all": every live entity of model space, as a user selects everything.
  if (!list.is_array())
    for (std::uint32_t index : db->modelSpace())
      if (!db->record(index).erased()) ids.push_back(db->idOf(index));
  for (const auto& h : list.is_array() ? list : nlohmann::json::array()) {
    // 0 means no handle: an entry that is not a text and a text that parses to 0 get the same
    // error.
    std::uint64_t handle = h.is_string() ? db::parseHandleText(h.get<std::string>()) : 0;
    if (handle == 0) throw StepError("a handle is a text of hexadecimal digits, not " + h.dump());
    std::uint32_t index = db->indexOfHandle(handle);
    if (index == db::kNoIndex) throw StepError("no object of the drawing has the handle " + h.dump());
    ids.push_back(db->idOf(index));
  }
  try {
    db->setImpliedSelection(ids);
  } catch (const std::invalid_argument& e) {
    throw StepError(e.what());
  }
  // The count is read back from the drawing, so it is of what the selection holds and not of what
  // the step listed.
  ctx.transcript.write({{"line", ctx.line}, {"step", "pickfirst"}, {"count", db->impliedSelection().size()}});
}

// Answers the questions of a command from a command step's "input" array,
// in order; once they are used up, the script's next lines answer. A refused
// answer fails the step, unless it names something absent and the step lets
// absent names pass ("ifPresent").
class AnswerDriver : public Driver {
 public:
  // The answers and the context are kept by reference and must outlive the driver. The outer
  // driver is looked up here, so commandStep builds this object before its DriverScope puts it in
  // place.
  AnswerDriver(const nlohmann::json& answers, bool ifPresent, StepContext& ctx)
      : mAnswers(answers), mIfPresent(ifPresent), mCtx(ctx), mOuter(currentDriver()) {}

  bool step() override {
    // After a failure no further answers are given, neither from the array nor from the script.
    if (!mError.empty()) return false;
    if (mNext >= mAnswers.size()) {
      // From here on a refusal concerns an answer of the outer driver. With two answers given, the
      // first two calls use them and the third sets this flag.
      mOuterAnswered = true;
      return mOuter && mOuter->step();
    }
    // mNext has already moved on, so the messages below count from 1: the first answer is "answer
    // 1".
    const nlohmann::json& answer = mAnswers[mNext++];
    ui::Modal* m = ui::top();
    if (!m || m->kind() != ui::Modal::Kind::Input) {
      mError = "answer " + std::to_string(mNext) + " of \"input\" (" + answer.dump() + ") came while " +
               (m ? m->name() + " is open" : std::string("no question was asked"));
      return false;
    }
    try {
      // Written only after ui::apply() has taken the answer; a refusal by UiError leaves no
      // "input" record.
      nlohmann::json record = {{"line", mCtx.line}, {"step", "input"}};
      record.update(ui::apply({{"input", answer}}));
      mCtx.transcript.write(record);
    } catch (const ui::UiError& e) {
      mError = e.what();
      return false;
    }
    return true;
  }

  void modalStackCancelled(const std::string& message) override {
    if (!mError.empty()) return;  // this step's own failure, reported by the step
    if (mOuter) mOuter->modalStackCancelled(message);
  }

  // A refusal goes to whichever driver gave the last answer. For an answer of this step it either
  // passes, with a "passed" record, or is kept in mError, which commandStep throws once the
  // command has returned.
  Refusal answerRefused(const std::string& reason, bool absent) override {
    if (mOuterAnswered)
      return mOuter ? mOuter->answerRefused(reason, absent) : Driver::answerRefused(reason, absent);
    console().print(reason);
    if (absent && mIfPresent) {
      mCtx.transcript.write({{"line", mCtx.line}, {"passed", reason}});
      return Refusal::kPass;
    }
    mError = reason;
    return Refusal::kFail;
  }

  const std::string& error() const { return mError; }
  // The answers never asked for: with three given and one used, 2.
  std::size_t unused() const { return mAnswers.size() - std::min(mNext, mAnswers.size()); }

 private:
  const nlohmann::json& mAnswers;
  bool mIfPresent;
  StepContext& mCtx;
  Driver* mOuter;
  std::size_t mNext = 0;
  bool mOuterAnswered = false;
  std::string mError;
};

bool ifPresentOf(const nlohmann::json& step) {
  if (!step.contains("ifPresent")) return false;
  if (!step.at("ifPresent").is_boolean()) throw StepError("\"ifPresent\" takes true or false, not " + step.at("ifPresent").dump());
  return step.at("ifPresent").get<bool>();
}

// A command runs in one of three ways: repeated by "count", plain, or with its questions answered
// from "input". Fields that don't fit together are refused before anything runs.
void commandStep(const nlohmann::json& step, StepContext& ctx) {
  requireCommandLine("command");
  const auto& name = step.at("command");
  if (!name.is_string()) throw StepError("a command is given by its name, not " + name.dump());
  const bool ifPresent = ifPresentOf(step);
  nlohmann::json record = {{"line", ctx.line}, {"step", "command"}};
  if (step.contains("count")) {
    // UNDO and REDO take several steps at once, each reported as it goes;
    // they stop when there is nothing more to take.
    const auto command = commandStack().lookup(trimmed(name.get<std::string>()));
    // The name is trimmed as runCommandLine() does it, so the command checked here is the one that
    // will run.
    if (!command || !HistoryCommands::isHistoryCommand(*command))
      throw StepError("\"count\" belongs to UNDO and REDO, not " + name.get<std::string>());
    if (step.contains("input")) throw StepError("UNDO and REDO ask nothing: \"input\" does not go with \"count\"");
    const auto& count = step.at("count");
    if (!count.is_number_integer() || count.get<std::int64_t>() < 1 || count.get<std::int64_t>() > 100000)
      throw StepError("\"count\" takes a whole number from 1 to 100000, not " + count.dump());
    // Each round copies the bare record, so nothing carries over from the round before. With a
    // count of 5 and two steps to undo, rounds 1 and 2 report changes; round 3 finds nothing,
    // still writes its record, and ends the loop.
    for (std::int64_t k = 0; k < count.get<std::int64_t>(); ++k) {
      nlohmann::json one = record;
      one.update(runCommandLine(name.get<std::string>()));
      const bool moved = one.contains("changes");
      writeChanges(one, ctx);
      if (!moved) break;
    }
    return;
  }
  if (!step.contains("input")) {
    if (ifPresent) throw StepError("\"ifPresent\" belongs to a step that answers questions (\"input\")");
    record.update(runCommandLine(name.get<std::string>()));
    writeChanges(record, ctx);
    return;
  }
  const auto& answers = step.at("input");
  if (!answers.is_array()) throw StepError("\"input\" of a command takes an array of texts, not " + answers.dump());
  // All answers are checked up front, so that a wrong type in the last one does not stop a command
  // halfway.
  for (const auto& a : answers)
    if (!a.is_string()) throw StepError("\"input\" of a command takes texts, not " + a.dump());
  AnswerDriver answering(answers, ifPresent, ctx);
  {
    // The inner block takes the answering driver out of service as soon as the command returns,
    // also when it throws.
    DriverScope scope(&answering);
    record.update(runCommandLine(name.get<std::string>()));
  }
  // Written before the errors are thrown, so the transcript shows what the command did even when
  // the step fails.
  writeChanges(record, ctx);
  // Comes before the count of unused answers: after a failure leftovers are to be expected, and
  // the failure is the cause to report.
  if (!answering.error().empty()) throw StepError(answering.error());
  if (answering.unused())
    throw StepError(name.get<std::string>() + " ended with " + std::to_string(answering.unused()) +
                    " of its answers not asked for");
}

}  // namespace

// The third argument lists the fields a step may have beside its own key; checkStepFields()
// refuses others. "pickfirst" takes none.
void registerHostSteps() {
  registerStepHandler("setvar", setvarStep, {"value"});
  registerStepHandler("pickfirst", pickfirstStep);
  registerStepHandler("command", commandStep, {"input", "ifPresent", "count"});
}

// Runs one command and returns its global name, its result ("ran", "failed" or "cancelled") and,
// if the history left a line, its "changes". A command that fails is reported in the result; only
// an empty or unknown name throws here.
nlohmann::json runCommandLine(const std::string& text) {
  std::string name = trimmed(text);
  if (name.empty()) throw StepError("no command given");
  auto command = commandStack().lookup(name);
  if (!command) {
    std::vector<std::string> names;
    // Both names of each command are offered, so a slip in the global or the local spelling can
    // get a hint.
    for (const CommandInfo& c : commandStack().commands())
      for (const std::wstring* n : {&c.globalName, &c.localName}) names.push_back(wideToUtf8(*n));
    throw StepError(hostFormattedString("IDS_ZKHOST_UNKNOWN_COMMAND", {withControlsEscaped(name)}) + localizedDidYouMean(name, names));
  }
  console().print(hostFormattedString("IDS_ZKHOST_COMMAND_ECHO", {name}));
  // Each command is one step of the history; UNDO and REDO move in it instead.
  std::optional<History::StepScope> undoStep;
  // A scope around UNDO would record the undoing as a new step, and pushing that step clears the
  // undone stack, leaving nothing to redo.
  if (!HistoryCommands::isHistoryCommand(*command)) undoStep.emplace(wideToUtf8(command->globalName));
  // Takes away a cancellation left from earlier, so that the call after run() tells of this
  // command alone.
  takeCommandCancelled();
  Zenk::ErrorStatus status = commandStack().run(name);
  // A command cancelled at one of its questions leaves nothing of itself.
  const bool cancelled = takeCommandCancelled();
  if (cancelled && undoStep) {
    // This also finishes the scope, so the reset() below has nothing left to do for a cancelled
    // command.
    undoStep->rollBack();
    console().print(hostFormattedString("IDS_ZKHOST_COMMAND_CANCELLED", {wideToUtf8(command->globalName)}));
  }
  // Ends the step now: the line taken below is only set when the scope finishes.
  undoStep.reset();
  // A cancellation outranks the status, whatever the command returned.
  nlohmann::json result = {{"command", wideToUtf8(command->globalName)},
                           {"result", cancelled ? "cancelled" : status == Zenk::eOk ? "ran" : "failed"}};
  if (std::string changes = History::instance().takeLine(); !changes.empty()) result["changes"] = changes;
  return result;
}

}  // namespace zkhost
