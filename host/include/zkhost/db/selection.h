// The selection prompt behind zkedSSGet's mode "_:$:U:C:L": the host asks
// the user to pick objects. Whoever drives the user's acts (the script
// runner, the browser, a test) answers through the prompt hook set here.
//
// The hook gets the prompt text and the drawing, and answers with the picks,
// or with none when the user cancelled. Without a hook the prompt is
// cancelled at once. A pick names an entity of the drawing as a whole, or an
// attribute of a block reference as a sub-entity: `attribute` then goes into
// the sub-entity path unchecked (counting the reference's attributes from 1,
// skipping erased ones), so that 0 or a number past the last attribute can
// be given on purpose. Picks of one block reference as a whole and of its
// attributes make two entries of the selection set; attribute picks of the
// same reference share one entry. A whole-object pick given twice counts once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zk/zkdb.h"

namespace zkhost {

struct SelectionPick {
  ZkDbObjectId object;                   // an entity of model space; for an attribute pick its block reference
  std::optional<std::int64_t> attribute;  // set: the attribute of that number is picked as a sub-entity
};

struct SelectionRequest {
  std::string prompt;        // the prompt text (UTF-8), as the module passed it
  ZkDbDatabase* database;    // the drawing the picks come from
};

// The picks, or none for a cancel.
using SelectionPrompt = std::function<std::optional<std::vector<SelectionPick>>(const SelectionRequest& request)>;

// The hook in charge; empty when none.
const SelectionPrompt& selectionPrompt();
// Installs a hook for the guard's lifetime, restoring the previous one after.
class SelectionPromptScope {
 public:
  explicit SelectionPromptScope(SelectionPrompt prompt);
  ~SelectionPromptScope();
  SelectionPromptScope(const SelectionPromptScope&) = delete;
  SelectionPromptScope& operator=(const SelectionPromptScope&) = delete;

 private:
  SelectionPrompt mPrevious;
};

// Selection sets alive now (made by zkedSSGet and not yet freed), for tests.
std::size_t liveSelectionSetCount();

}  // namespace zkhost
