/*
 * Blocks one set of control signals, then takes them synchronously with sigwait.
 */
#include "milter_signals.h"

#include <initializer_list>

namespace zema::milter {

namespace {

// Shared by both functions, since sigwait needs each signal it awaits already blocked.
sigset_t ControlSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void BlockControlSignals() {
  sigset_t set = ControlSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitControlSignal() {
  sigset_t set = ControlSet();
  for (;;) {
    int sig = 0;
    // Nonzero is an error number, not a signal, so wait again.
    if (sigwait(&set, &sig) == 0) return sig;
  }
}

}  // namespace zema::milter
