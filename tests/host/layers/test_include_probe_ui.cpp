// A toolkit test reaching up into the script layer: must not compile.
#include "zkhost/ui/ui.h"
#include "zkhost/script/script_driver.h"
