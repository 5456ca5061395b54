// A database-layer source reaching up into the toolkit: must not compile.
#include "zkhost/db/db.h"
#include "zkhost/ui/ui.h"
