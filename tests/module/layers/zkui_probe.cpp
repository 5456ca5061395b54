// An editing-model source reaching into the toolkit: must not compile.
#include "model/ZkOCScaleListModel.h"
#include "zk/zkui.h"
