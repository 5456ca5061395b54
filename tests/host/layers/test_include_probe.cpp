// A database test reaching up into the files layer: must not compile.
#include "zkhost/db/db.h"
#include "zkhost/files/drawing_file.h"
