// The mail filter's MessageFilter with the real plug-in and the bundled rules on any message: a verdict
// that is not Scanned changes nothing and names its problem in printable ASCII; a Scanned one changes
// the body exactly when it found something it blanks; and the filtered message, filtered again, is
// scanned, finds nothing and keeps its body.
#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "message_filter.h"
#include "runtime/host_runtime.h"

namespace zema::fuzz {
namespace {

host::FileScanner& Worker() {
  static host::FileScanner* worker = [] {
    g_mime_init();
    host::HostConfig config;
    config.RuleFiles = {ZEMA_RULES_DIR};
    config.PluginPath = ZEMA_PLUGIN_PATH;
    std::string error;
    static std::unique_ptr<host::HostRuntime> runtime = host::HostRuntime::Create(config, error);
    FUZZ_CHECK(runtime != nullptr, "%s", error.c_str());
    return runtime->NewWorker().release();
  }();
  return *worker;
}

}  // namespace
}  // namespace zema::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zema;
  using namespace zema::milter;
  std::string message(reinterpret_cast<const char*>(data), size);
  size_t body = message.find("\r\n\r\n");
  if (body == std::string::npos) {
    message = "Content-Type: text/html\r\n\r\n" + message;
    body = message.find("\r\n\r\n");
  }
  body += 4;
  MessageFilter filter(fuzz::Worker(), MessageLimits{});
  const MessageVerdict verdict = filter.Filter(message, body);
  if (verdict.Status != MessageStatus::Scanned) {
    FUZZ_CHECK(!verdict.BodyChanged && verdict.Findings.empty(), "a message not scanned, yet changed");
    FUZZ_CHECK(!verdict.Problem.empty(), "a message not scanned without a problem");
    for (char c : verdict.Problem) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "a problem text byte %02X", c & 0xFF);
    return 0;
  }
  bool found = false;
  for (const PartFinding& finding : verdict.Findings) found = found || IsFound(finding);
  FUZZ_CHECK(verdict.BodyChanged == found, "body changed %d, %zu findings", verdict.BodyChanged,
             verdict.Findings.size());
  if (!verdict.BodyChanged) return 0;
  const std::string filtered = message.substr(0, body) + verdict.Body;
  const MessageVerdict again = filter.Filter(filtered, body);
  FUZZ_CHECK(again.Status == MessageStatus::Scanned, "the filtered message is not scanned: %s", again.Problem.c_str());
  for (const PartFinding& finding : again.Findings)
    FUZZ_CHECK(!IsFound(finding), "found again in part %s after filtering", finding.Part.c_str());
  FUZZ_CHECK(!again.BodyChanged, "filtering again changed the body");
  return 0;
}
