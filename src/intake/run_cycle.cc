#include "intake/run_cycle.h"
// stub
namespace tolbek { int runServer(Server&) { return 0; } }
