#include "listing/archive_members.h"
// stub
