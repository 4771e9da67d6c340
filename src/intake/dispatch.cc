#include "intake/dispatch.h"
// stub
