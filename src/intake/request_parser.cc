#include "intake/request_parser.h"
// stub
