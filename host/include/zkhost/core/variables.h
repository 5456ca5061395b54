// System variables: the table of known variables and their values. Values
// of drawing-scoped variables live with the document (its database when
// the database keeps them); application-scoped ones with the application.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zk/zkstatus.h"

namespace zkhost {

enum class VarType { kShort, kText };
enum class VarScope { kApplication, kDrawing };
// A 16-bit integer or a UTF-8 text.
using VarValue = std::variant<std::int16_t, std::string>;

struct VariableDefinition {
  std::string name;  // upper case
  VarType type;
  VarScope scope;
  std::int16_t min = 0;  // range of a short
  std::int16_t max = 0;
  VarValue defaultValue;
  bool readOnly = false;
  std::string description;
};

// Every variable in table order:
//   MEASUREMENT     short 0..1, default 0 (0 imperial, 1 metric)    drawing
//   HIDEXREFSCALES  short 0..1, default 1 (hide external-reference scales)  drawing
//   ANNOALLVISIBLE  short 0..1, default 1 (show objects of every scale)    drawing
//   CLAYER          text, not empty, default "0" (the current layer)    drawing
//   CURRENTSCALE    text, not empty, default "1:1" (the current annotation scale)  drawing
const std::vector<VariableDefinition>& variableDefinitions();
// The definition of a name (without regard to case); null when unknown.
const VariableDefinition* findVariable(std::string_view name);
// eOk, or eWrongType (a value of the other kind), eOutOfRange (a short
// outside the range, an empty text).
Zenk::ErrorStatus checkVariableValue(const VariableDefinition& def, const VarValue& value);

// The values of the variables of one scope.
class VariableStore {
 public:
  // Starts with every variable of the scope at its default.
  explicit VariableStore(VarScope scope);

  // eUnknownVariable for a name not of this store's scope.
  Zenk::ErrorStatus get(std::string_view name, VarValue& value) const;
  // Checked write: eUnknownVariable, eWrongType, eOutOfRange, eNotApplicable
  // (read-only); the variable keeps its value on failure.
  Zenk::ErrorStatus set(std::string_view name, const VarValue& value);
  // Write for files and tests that checks the type only, so that a drawing
  // can carry a value the user could not type (a MEASUREMENT of 2).
  Zenk::ErrorStatus setUnchecked(std::string_view name, const VarValue& value);
  // Every variable of the store with its value, in table order.
  std::vector<std::pair<std::string, VarValue>> values() const;

  // Routes a variable to its owner's code (CLAYER to the layer table). The
  // setter gets values that passed the checks of set and may still refuse.
  struct Binding {
    std::function<VarValue()> get;
    std::function<Zenk::ErrorStatus(const VarValue&)> set;
  };
  Zenk::ErrorStatus bind(std::string_view name, Binding binding);
  void unbind(std::string_view name);

 private:
  Zenk::ErrorStatus store(const VariableDefinition& def, const VarValue& value);
  VarScope mScope;
  std::map<std::string, VarValue> mValues;
  std::map<std::string, Binding> mBindings;
};

// The application-scoped variables.
VariableStore& applicationVariables();

// The value the host shows now: application variables from
// applicationVariables(), drawing variables from the current document.
// eUnknownVariable; eNoDatabase for a drawing variable without a document.
Zenk::ErrorStatus getVariable(std::string_view name, VarValue& value);
// A checked write to where getVariable reads.
Zenk::ErrorStatus setVariable(std::string_view name, const VarValue& value);

}  // namespace zkhost
