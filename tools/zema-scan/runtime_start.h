// The host runtime made on a thread of its own, so that the operands are walked meanwhile: YARA's
// compile of the rules, the plug-in's load and the libmagic probe take about 4.5 ms, the walk of a
// folder of 4440 pages about 5 ms, and neither needs the other. Only for a run with workers of its
// own: once a process has had a second thread, the C library's allocator takes its locks on every
// call for good, which cost a one-thread run over those pages more (about 8 of 310 ms) than it saved.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "runtime/host_runtime.h"

namespace zema::scan {

class RuntimeStart {
 public:
  // onThread false: the runtime is made by Take, on the caller's thread.
  RuntimeStart(host::HostConfig config, bool onThread);
  // Waits for the thread; a runtime not taken is released here.
  ~RuntimeStart();
  RuntimeStart(const RuntimeStart&) = delete;
  RuntimeStart& operator=(const RuntimeStart&) = delete;

  // Waits and hands over what HostRuntime::Create gave: the runtime, or null with error set; warnings
  // either way. What Create threw is thrown here. Once only.
  [[nodiscard]] std::unique_ptr<host::HostRuntime> Take(std::string& error, std::string& warnings);

 private:
  void Create() noexcept;

  host::HostConfig Config_;
  std::unique_ptr<host::HostRuntime> Runtime_;
  std::string Error_;
  std::string Warnings_;
  std::exception_ptr Thrown_;
  std::thread Thread_;  // last: starts once the rest is in place
};

}  // namespace zema::scan
