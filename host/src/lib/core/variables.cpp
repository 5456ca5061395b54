// System variables and the zked... functions that read and write them.
#include "zkhost/core/variables.h"

#include <cstring>

#include "zk/zkfoundation.h"
#include "zk/zkvars.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/strings.h"

namespace zkhost {

// Built once and never changed, so the pointers findVariable hands out stay valid. The minimum and
// maximum of text rows are not read.
const std::vector<VariableDefinition>& variableDefinitions() {
  static const std::vector<VariableDefinition> table = {
      {"MEASUREMENT", VarType::kShort, VarScope::kDrawing, 0, 1, std::int16_t{0}, false,
       "units of the drawing: 0 imperial, 1 metric"},
      {"HIDEXREFSCALES", VarType::kShort, VarScope::kDrawing, 0, 1, std::int16_t{1}, false,
       "1 hides the scales of external references from the scale list"},
      {"ANNOALLVISIBLE", VarType::kShort, VarScope::kDrawing, 0, 1, std::int16_t{1}, false,
       "1 shows annotative objects of every scale, 0 only those of the current scale"},
      {"CLAYER", VarType::kText, VarScope::kDrawing, 0, 0, std::string("0"), false, "the current layer"},
      {"CURRENTSCALE", VarType::kText, VarScope::kDrawing, 0, 0, std::string("1:1"), false,
       "the current annotation scale of model space, a scale of the drawing's list"},
  };
  return table;
}

// Ignores case, so callers go on with def->name, the table's spelling: the stores' maps are keyed
// by it, and "clayer" would miss the entry for "CLAYER". Returns null for an unknown name.
const VariableDefinition* findVariable(std::string_view name) {
  for (const auto& def : variableDefinitions())
    if (zkCaseInsensitiveEqual(def.name, name)) return &def;
  return nullptr;
}

// The type is tested before the range: for MEASUREMENT a string gives eWrongType and 2 gives
// eOutOfRange. Text has only to be non-empty; whether a layer or scale of that name exists is not
// looked at here.
Zenk::ErrorStatus checkVariableValue(const VariableDefinition& def, const VarValue& value) {
  if (def.type == VarType::kShort) {
    const auto* v = std::get_if<std::int16_t>(&value);
    if (!v) return Zenk::eWrongType;
    return (*v < def.min || *v > def.max) ? Zenk::eOutOfRange : Zenk::eOk;
  }
  const auto* t = std::get_if<std::string>(&value);
  if (!t) return Zenk::eWrongType;
  return t->empty() ? Zenk::eOutOfRange : Zenk::eOk;
}

// Every variable of the scope gets an entry here, which is what lets get() use at() without a
// missing key throwing.
VariableStore::VariableStore(VarScope scope) : mScope(scope) {
  for (const auto& def : variableDefinitions())
    if (def.scope == scope) mValues.emplace(def.name, def.defaultValue);
}

Zenk::ErrorStatus VariableStore::get(std::string_view name, VarValue& value) const {
  const VariableDefinition* def = findVariable(name);
  if (!def || def->scope != mScope) return Zenk::eUnknownVariable;
  // A bound getter takes precedence over the stored value. A binding without one falls through to
  // mValues.
  if (auto b = mBindings.find(def->name); b != mBindings.end() && b->second.get) {
    value = b->second.get();
    return Zenk::eOk;
  }
  value = mValues.at(def->name);
  return Zenk::eOk;
}

// With a bound setter the value goes there alone and the setter's status is the result; mValues
// keeps its older value, which shows again after unbind().
Zenk::ErrorStatus VariableStore::store(const VariableDefinition& def, const VarValue& value) {
  if (auto b = mBindings.find(def.name); b != mBindings.end() && b->second.set) return b->second.set(value);
  mValues[def.name] = value;
  return Zenk::eOk;
}

Zenk::ErrorStatus VariableStore::set(std::string_view name, const VarValue& value) {
  const VariableDefinition* def = findVariable(name);
  if (!def || def->scope != mScope) return Zenk::eUnknownVariable;
  if (def->readOnly) return Zenk::eNotApplicable;
  if (auto es = checkVariableValue(*def, value); es != Zenk::eOk) return es;
  return store(*def, value);
}

// Skips the read-only and range checks of set(), but still keeps the type: a short variable takes
// only an int16_t, and a text variable refuses one. Readers pick the result's form by the type
// held.
Zenk::ErrorStatus VariableStore::setUnchecked(std::string_view name, const VarValue& value) {
  const VariableDefinition* def = findVariable(name);
  if (!def || def->scope != mScope) return Zenk::eUnknownVariable;
  if ((def->type == VarType::kShort) != std::holds_alternative<std::int16_t>(value)) return Zenk::eWrongType;
  return store(*def, value);
}

std::vector<std::pair<std::string, VarValue>> VariableStore::values() const {
  std::vector<std::pair<std::string, VarValue>> out;
  for (const auto& def : variableDefinitions()) {
    if (def.scope != mScope) continue;
    // The status needs no check, since the name comes from the table and its scope has just been
    // matched. Bound variables are read through their getters.
    VarValue v;
    get(def.name, v);
    out.emplace_back(def.name, std::move(v));
  }
  return out;
}

// Replaces an earlier binding of the same variable. The functions are called on later reads and
// writes, so whatever they refer to must live until unbind() or the end of the store.
Zenk::ErrorStatus VariableStore::bind(std::string_view name, Binding binding) {
  const VariableDefinition* def = findVariable(name);
  if (!def || def->scope != mScope) return Zenk::eUnknownVariable;
  mBindings[def->name] = std::move(binding);
  return Zenk::eOk;
}

void VariableStore::unbind(std::string_view name) {
  if (const VariableDefinition* def = findVariable(name)) mBindings.erase(def->name);
}

VariableStore& applicationVariables() {
  static VariableStore store(VarScope::kApplication);
  return store;
}

namespace {
// Null when a drawing variable is asked for with no current document; the callers report that as
// eNoDatabase.
VariableStore* storeFor(const VariableDefinition& def) {
  if (def.scope == VarScope::kApplication) return &applicationVariables();
  Document* doc = documentManager().currentDocument();
  return doc ? &doc->variables() : nullptr;
}
}  // namespace

// The definition is found first because its scope decides which store to ask. On an unknown name
// or without a document, value is left as it was.
Zenk::ErrorStatus getVariable(std::string_view name, VarValue& value) {
  const VariableDefinition* def = findVariable(name);
  if (!def) return Zenk::eUnknownVariable;
  VariableStore* store = storeFor(*def);
  return store ? store->get(def->name, value) : Zenk::eNoDatabase;
}

Zenk::ErrorStatus setVariable(std::string_view name, const VarValue& value) {
  const VariableDefinition* def = findVariable(name);
  if (!def) return Zenk::eUnknownVariable;
  VariableStore* store = storeFor(*def);
  return store ? store->set(def->name, value) : Zenk::eNoDatabase;
}

}  // namespace zkhost

// Every failure gives ZKRTERROR and leaves result untouched. On success with text, the caller owns
// the new buffer and frees it with zkutRelRbText. An old string in result is not freed here, only
// overwritten.
int zkedGetVar(const wchar_t* name, resbuf* result) {
  if (zkhost::faults::injectedFault("zkedGetVar")) return ZKRTERROR;
  if (!name || !result) return ZKRTERROR;
  zkhost::VarValue value;
  if (zkhost::getVariable(zkhost::wideToUtf8(name), value) != Zenk::eOk) return ZKRTERROR;
  if (const auto* v = std::get_if<std::int16_t>(&value)) {
    result->restype = ZKRTSHORT;
    result->resval.rint = *v;
  } else {
    std::wstring text = zkhost::utf8ToWide(std::get<std::string>(value));
    // One element more than the text, so that the copy below takes the terminator along.
    auto* buf = new wchar_t[text.size() + 1];
    std::wmemcpy(buf, text.c_str(), text.size() + 1);
    result->restype = ZKRTSTR;
    result->resval.rstring = buf;
  }
  return ZKRTNORM;
}

// ZKRTERROR means there is no such variable or no document to hold it, ZKRTREJ that the value was
// refused. A null string counts as refused.
int zkedSetVar(const wchar_t* name, const resbuf* value) {
  if (zkhost::faults::injectedFault("zkedSetVar")) return ZKRTERROR;
  if (!name || !value) return ZKRTERROR;
  const zkhost::VariableDefinition* def = zkhost::findVariable(zkhost::wideToUtf8(name));
  if (!def) return ZKRTERROR;
  zkhost::VarValue v;
  if (value->restype == ZKRTSHORT)
    v = static_cast<std::int16_t>(value->resval.rint);
  else if (value->restype == ZKRTSTR && value->resval.rstring)
    v = zkhost::wideToUtf8(value->resval.rstring);
  else
    return ZKRTREJ;
  // A value of the wrong type is caught here too: text for MEASUREMENT comes back as eWrongType
  // and so as ZKRTREJ, as does the number 2, which is out of range.
  switch (zkhost::setVariable(def->name, v)) {
    case Zenk::eOk: return ZKRTNORM;
    case Zenk::eNoDatabase: return ZKRTERROR;
    default: return ZKRTREJ;
  }
}

// Frees only the string, not rb itself, and the string must come from new wchar_t[]. Clearing the
// pointer makes a second call harmless, as restype stays ZKRTSTR and deleting null does nothing.
void zkutRelRbText(resbuf* rb) {
  if (rb && rb->restype == ZKRTSTR) {
    delete[] rb->resval.rstring;
    rb->resval.rstring = nullptr;
  }
}
