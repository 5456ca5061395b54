// The command functions the shell registers. Each opens its dialog; until
// the dialogs exist they do nothing.
#include "shell/ScaleListApp.h"

void defaultScalesCmd() {}

void scaleListEditCmd() {}

void objectScaleCmd() {}
