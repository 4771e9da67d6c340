#include "platform/stop_signal.h"

#include <signal.h>
#include <unistd.h>

namespace tolbek {

namespace {

// The one static of the program: a signal handler can do no more than set a
// flag of this type, and the handler has nowhere else to put it.
volatile sig_atomic_t stopSignal = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void recordStop(int sig) {
  if (stopSignal == 0) stopSignal = sig;
}

}  // namespace

void watchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = recordStop;
  sigemptyset(&action.sa_mask);
  // Interrupted calls are restarted: the streams look at the flag themselves.
  action.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

int pendingStopSignal() { return stopSignal; }

void endBySignal(int sig) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  // A signal whose default action does not end the process: end all the same.
  _exit(128 + sig);
}

}  // namespace tolbek
