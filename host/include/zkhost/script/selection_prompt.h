// The host's selection prompt asked on the modal stack, so that whoever
// drives the stack (a script, the browser page) answers it with picks.
#pragma once

#include "zkhost/db/selection.h"

namespace zkhost {

// A prompt hook for SelectionPromptScope: picks name objects by handle and
// are checked against the drawing before they count (a whole pick must be a
// live entity of model space, an attribute pick a block reference).
SelectionPrompt promptThroughModalStack();

}  // namespace zkhost
