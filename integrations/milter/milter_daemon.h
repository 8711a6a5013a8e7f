// The milter itself: libmilter's callbacks around a MessageFilter. libmilter runs each MTA connection
// on its own thread; each connection gets its own FileScanner (and with it its own plug-in session)
// from the one HostRuntime of the process, so no lock is taken while a message is scanned.
#pragma once

#include "runtime/host_runtime.h"
#include "milter_settings.h"

namespace zema::milter {

struct MilterRun {
  int ExitStatus = 0;
  // False when connection threads were still busy after the shutdown grace period: the runtime they
  // use must then outlive main, and the process ends without tearing it down.
  bool Drained = true;
};

// Listens on settings.Socket until SIGTERM, SIGINT or SIGHUP. Errors before listening (a socket
// address that does not parse, one in use) go to standard error; later ones to the log.
[[nodiscard]] MilterRun RunMilter(const MilterSettings& settings, const host::HostRuntime& runtime);

}  // namespace zema::milter
