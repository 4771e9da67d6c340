#include "transfer/part_transfer.h"
// stub
