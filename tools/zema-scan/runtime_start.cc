#include "runtime_start.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

namespace zema::scan {
namespace {

// A new thread often starts on its creator's core, and the kernel moves it only when it next balances
// the load, milliseconds on: the walk and the compile then took turns on one core. So the creator
// takes its own core out of the thread's, when there are others to run on; it is a hint, and without
// it the thread runs where the kernel puts it.
void KeepOffThisCore(std::thread& thread) {
#ifdef __linux__
  const int core = ::sched_getcpu();
  cpu_set_t allowed;
  if (core < 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (!CPU_ISSET(core, &allowed) || CPU_COUNT(&allowed) < 2) return;
  CPU_CLR(core, &allowed);
  (void)::pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
#else
  (void)thread;
#endif
}

}  // namespace

RuntimeStart::RuntimeStart(host::HostConfig config, bool onThread) : Config_(std::move(config)) {
  if (!onThread) return;
  try {
    Thread_ = std::thread([this] { Create(); });
    KeepOffThisCore(Thread_);
  } catch (const std::system_error&) {
    // No thread to be had: Take makes the runtime on the caller's thread instead.
  }
}

RuntimeStart::~RuntimeStart() {
  if (Thread_.joinable()) Thread_.join();
}

void RuntimeStart::Create() noexcept {
  try {
    Runtime_ = host::HostRuntime::Create(Config_, Error_, &Warnings_);
  } catch (...) {
    Thrown_ = std::current_exception();
  }
}

std::unique_ptr<host::HostRuntime> RuntimeStart::Take(std::string& error, std::string& warnings) {
  if (Thread_.joinable()) Thread_.join();
  else Create();
  if (Thrown_) std::rethrow_exception(Thrown_);
  error = std::move(Error_);
  warnings = std::move(Warnings_);
  return std::move(Runtime_);
}

}  // namespace zema::scan
