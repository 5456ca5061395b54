/*
 * Builds the function that answers a selection request by running a prompt on the modal stack and
 * turning the picked handles into object ids of the request's drawing.
 */
#include "zkhost/script/selection_prompt.h"

#include <algorithm>

#include "zkhost/db/db.h"
#include "zkhost/ui/ui.h"

namespace zkhost {

// The picks come by handle (from the page or a script) and are
// checked here against the drawing before they count.
SelectionPrompt promptThroughModalStack() {
  // nullopt means that the drawing is unknown or that the prompt gave no answer; an answer without
  // picks is an empty vector.
  return [](const SelectionRequest& request) -> std::optional<std::vector<SelectionPick>> {
    db::Database* d = db::Database::of(request.database);
    if (!d) return std::nullopt;
    // Gives kNoIndex unless the handle belongs to a live entity of model space. A pick with an
    // attribute must moreover be a block reference.
    auto entity = [d](const std::string& handle, bool reference) -> std::uint32_t {
      std::uint32_t i = d->indexOfHandle(db::parseHandleText(handle));
      if (i == db::kNoIndex) return i;
      const db::Record& r = d->record(i);
      bool inModel = std::find(d->modelSpace().begin(), d->modelSpace().end(), i) != d->modelSpace().end();
      if (r.erased() || !inModel || (reference && r.kind != db::Kind::BlockReference)) return db::kNoIndex;
      return i;
    };
    // The check returns the message for the first bad pick, or an empty string to accept them all.
    ui::SelectionPrompt prompt{request.prompt, [entity](const std::vector<ui::SelectionPick>& picks) -> std::string {
                                 for (const auto& p : picks)
                                   if (entity(p.handle, p.attribute.has_value()) == db::kNoIndex)
                                     return p.attribute ? "no block reference of the drawing has the handle " + p.handle
                                                        : "no object of the drawing has the handle " + p.handle;
                                 return {};
                               }};
    auto picks = ui::runSelectionPrompt(prompt);
    if (!picks) return std::nullopt;
    std::vector<SelectionPick> out;
    // Looked up again without a test, relying on the check above having accepted the picks.
    for (const auto& p : *picks) out.push_back({d->idOf(entity(p.handle, p.attribute.has_value())), p.attribute});
    return out;
  };
}

}  // namespace zkhost
