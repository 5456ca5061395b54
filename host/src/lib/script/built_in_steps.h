// The steps the host knows of itself: the dialog steps (dialog_steps.cpp)
// and the host-level steps (host_steps.cpp). The step table registers them
// when it is first used.
#pragma once

namespace zkhost {

void registerDialogSteps();
void registerHostSteps();

}  // namespace zkhost
