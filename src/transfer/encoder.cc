#include "transfer/encoder.h"
// stub
