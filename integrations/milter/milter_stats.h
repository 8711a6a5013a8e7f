// The milter's counters since it started, logged as one line on SIGUSR2 and when it stops. Connection
// threads bump them without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zema::milter {

struct MilterStats {
  std::atomic<uint64_t> Messages{0};        // messages that got a verdict
  std::atomic<uint64_t> ScriptParts{0};     // parts handed to the scanner
  std::atomic<uint64_t> Found{0};           // messages with a removed or blanked script
  std::atomic<uint64_t> Unscanned{0};       // messages malformed or past a limit, whatever the action
  std::atomic<uint64_t> Errors{0};          // messages deferred because of our failure (memory, the MTA, a session)
  std::atomic<uint64_t> Reloads{0};         // rule reloads that took effect
  std::atomic<uint64_t> ReloadFailures{0};  // reloads that kept the previous rules

  [[nodiscard]] std::string Line() const {
    return "statistics: messages=" + std::to_string(Messages) + " script-parts=" + std::to_string(ScriptParts) +
           " found=" + std::to_string(Found) + " unscanned=" + std::to_string(Unscanned) +
           " errors=" + std::to_string(Errors) + " reloads=" + std::to_string(Reloads) +
           " reload-failures=" + std::to_string(ReloadFailures);
  }
};

}  // namespace zema::milter
