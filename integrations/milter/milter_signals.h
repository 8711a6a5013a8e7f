// The milter's signals, taken on the main thread with sigwait. libmilter runs a thread of its own
// that waits for HUP, TERM and INT and stops the milter on any of them, slowly (its listener looks
// every five seconds). The kernel hands a process's signal to its main thread first whenever that
// thread takes it, so the main thread waits for ours and does nothing else: libmilter's thread only
// sees one that arrives in the moment between two waits.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace zema::milter {

// HUP, INT, TERM, USR1, USR2 blocked in the calling thread and every thread it starts afterwards.
// Call first thing in main, before any thread exists.
void BlockControlSignals();

// The next of them; on the main thread only.
[[nodiscard]] int WaitControlSignal();

}  // namespace zema::milter
