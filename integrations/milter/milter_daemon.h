// The milter itself: libmilter's callbacks around a MessageFilter. libmilter runs each MTA connection
// on its own thread; each connection gets its own FileScanner (and with it its own plug-in session)
// from the process's current HostRuntime, so no lock is taken while a message is scanned.
#pragma once

#include <memory>

#include "milter_privileges.h"
#include "milter_settings.h"
#include "runtime/host_runtime.h"

namespace zema::milter {

struct MilterRun {
  int ExitStatus = 0;
  // False when MTA connections were still open at the stop: their threads hold the runtime, which
  // must then outlive main, and the process ends without tearing it down.
  bool Drained = true;
};

// Binds settings.Socket, gives it its owner and mode, becomes runAs, and serves until SIGTERM or
// SIGINT; SIGHUP reloads the rules (compiled beside the ones in use, which stay when the new ones
// fail), SIGUSR1 reopens the log file, SIGUSR2 logs the statistics. A stop ends the listener at once
// and waits up to ten seconds for messages in flight. BlockControlSignals must have run first.
// Errors before listening (a socket address that does not parse, one in use) go to standard error;
// later ones to the log.
[[nodiscard]] MilterRun RunMilter(const MilterSettings& settings, const RunAs& runAs,
                                  std::shared_ptr<const host::HostRuntime> runtime);

}  // namespace zema::milter
