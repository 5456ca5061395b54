// An editing-model source reaching into the dialog framework: must not compile.
#include "model/ZkOCScaleListModel.h"
#include "zk/zkdialog.h"
