#include "runtime_start.h"

#include <system_error>

namespace zema::scan {

RuntimeStart::RuntimeStart(host::HostConfig config, bool onThread) : Config_(std::move(config)) {
  if (!onThread) return;
  try {
    Thread_ = std::thread([this] { Create(); });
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
