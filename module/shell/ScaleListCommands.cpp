// The command functions the shell registers. Each opens its dialog; until
// the dialogs exist they do nothing.
#include "shell/ScaleListApp.h"

#include <memory>

#include "dialogs/ScaleListWindowController.h"

namespace {

// Opens the scale list editor in one of its modes; the controller is gone
// when the dialog has closed.
void runScaleListEditor(bool editDefault) {
  auto controller = std::make_shared<ScaleListWindowController>(editDefault);
  controller->showModalWindow();
}

}  // namespace

void defaultScalesCmd() { runScaleListEditor(true); }

void scaleListEditCmd() { runScaleListEditor(false); }

void objectScaleCmd() {}
