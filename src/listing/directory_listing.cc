#include "listing/directory_listing.h"
// stub
