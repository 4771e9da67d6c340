#include "intake/reply.h"
// stub
