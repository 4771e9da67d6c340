#include "intake/settings.h"
// stub
