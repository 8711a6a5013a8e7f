// srv_zema.so: the zema service for c-icap. HTML and JavaScript responses (RESPMOD) and uploads
// (REQMOD: a request whose body is HTML or JavaScript) are held whole, decoded, scanned with the host
// library and sent back (re-encoded the same way when changed); everything else is answered at
// preview time with 204.
//
// Processes and threads: c-icap reads the configuration and calls post_init in its main process, which
// then forks the children that serve requests on many threads. The runtime (rules compiled, plug-in
// loaded, one processor) is built in post_init, so every child inherits exactly one; the sessions are
// made in the children, one per request being scanned, from a pool.
#include <dlfcn.h>
#include <unistd.h>

#include <c_icap/c-icap.h>
#include <c_icap/body.h>
#include <c_icap/commands.h>
#include <c_icap/debug.h>
#include <c_icap/header.h>
#include <c_icap/request.h>
#include <c_icap/service.h>
#include <c_icap/simple_api.h>
#include <c_icap/stats.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "gateway_settings.h"
#include "runtime/host_runtime.h"
#include "runtime/install_layout.h"
#include "icap_reply.h"
#include "output_queue.h"
#include "report/report_format.h"
#include "response_filter.h"
#include "scanner_pool.h"

namespace fs = std::filesystem;
using namespace zema::icap;

namespace {

ServiceConfig Config;
std::string IsTagValue;
ci_service_xdata_t* ServiceData = nullptr;  // c-icap's record of the service, for the ISTag
pid_t ServiceProcess = 0;  // c-icap's main process, where the service is started and reconfigured

// What scans: the compiled rules with the plug-in, and the pool of scanners made from them. A request
// holds them for its scan, so a reload can put new ones in place while scans in flight finish on
// the old.
struct ActiveRules {
  std::unique_ptr<zema::host::HostRuntime> Runtime;
  std::unique_ptr<ScannerPool> Pool;  // after Runtime: released before it
};
std::mutex LiveMutex;
std::shared_ptr<ActiveRules> Live;

std::shared_ptr<ActiveRules> LiveRules() {
  std::lock_guard lock(LiveMutex);
  return Live;
}

void SetLive(std::shared_ptr<ActiveRules> rules) {
  std::lock_guard lock(LiveMutex);
  Live = std::move(rules);
}

std::shared_ptr<ActiveRules> MakeRules(std::unique_ptr<zema::host::HostRuntime> runtime) {
  auto rules = std::make_shared<ActiveRules>();
  rules->Pool = std::make_unique<ScannerPool>(*runtime);
  rules->Runtime = std::move(runtime);
  return rules;
}

// c-icap's reconfigure closes the service, reads its configuration again and starts it anew. What
// served until then is kept here meanwhile, and serves on when the new rules do not compile (the
// module stays loaded across c-icap's dlclose: -z nodelete).
struct Serving {
  ServiceConfig Config;
  std::shared_ptr<ActiveRules> Rules;
  std::string IsTag;
};
std::unique_ptr<Serving> Previous;

void ReloadRules(const char*, int, const char**);

// c-icap's statistics: one counter each, shown under "Service zema" by the info service.
struct Counters {
  int Requests = -1, Scanned = -1, Blocks = -1, Found = -1, TooLarge = -1, Unscanned = -1, Errors = -1, Bytes = -1;
} Stats;

void Count(int id, int n = 1) {
  if (id >= 0 && n > 0) ci_stat_uint64_inc(id, n);
}

// A line in c-icap's server log.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(int level, const char* format, ...) {
  if (level > CI_DEBUG_LEVEL || !__log_error) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  (*__log_error)(nullptr, "zema: %s\n", line);
}

// The folder this module was loaded from (P/lib/zema/c-icap when installed).
fs::path ModuleDir() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModuleDir), &info) || !info.dli_fname) return ".";
  return fs::path(info.dli_fname).parent_path();
}

int SetDirective(const char* name, const char** argv, void*) {
  std::string_view directive(name);
  if (size_t dot = directive.rfind('.'); dot != std::string_view::npos) directive.remove_prefix(dot + 1);
  std::vector<std::string> args;
  for (; argv && *argv; ++argv) args.emplace_back(*argv);
  std::string error;
  if (ApplyDirective(Config, directive, args, error)) return 1;
  Log(0, "configuration: %s", error.c_str());
  std::fprintf(stderr, "zema: %s\n", error.c_str());  // the log is not open yet while c-icap reads its file
  return 0;
}

// c-icap's table of the directives, built at compile time: a module's data must need no constructor,
// since c-icap loads modules into one global symbol scope where a constructor's writes could land in
// another module's symbol of the same name. c-icap skips an entry without data, so each entry's data
// is its own name.
template <size_t... I>
constexpr std::array<ci_conf_entry, sizeof...(I) + 1> MakeConfTable(std::index_sequence<I...>) {
  return {{{kDirectives[I].Name, const_cast<char*>(kDirectives[I].Name), SetDirective, kDirectives[I].Help}...,
           {nullptr, nullptr, nullptr, nullptr}}};
}
constinit std::array<ci_conf_entry, std::size(kDirectives) + 1> ConfTable =
    MakeConfTable(std::make_index_sequence<std::size(kDirectives)>());

enum class Mode {
  Hold,     // the body is kept until it is complete, then scanned
  Echo,     // the body goes back as it comes, unscanned
  Discard,  // the body is dropped; an error page replaces it
};

struct Request {
  ci_request_t* Icap = nullptr;
  zema::host::DocumentClass Class;
  Mode How = Mode::Hold;
  std::vector<uint8_t> In;
  Output Out;
  std::string Problem;  // why the body is discarded
  std::string Url;
};

// The HTTP message the service reads and edits: the response for RESPMOD, the request for REQMOD.
bool IsUpload(ci_request_t* req) { return ci_req_type(req) == ICAP_REQMOD; }

const char* HttpHeader(ci_request_t* req, const char* name) {
  return IsUpload(req) ? ci_http_request_get_header(req, name) : ci_http_response_get_header(req, name);
}

void SetContentLength(ci_request_t* req, size_t length) {
  std::string header = "Content-Length: " + std::to_string(length);
  if (IsUpload(req)) {
    ci_http_request_remove_header(req, "Content-Length");
    ci_http_request_add_header(req, header.c_str());
  } else {
    ci_http_response_remove_header(req, "Content-Length");
    ci_http_response_add_header(req, header.c_str());
  }
}

// The Content-Length the message declares; -1 when it has none or one that is not a number.
long long DeclaredLength(ci_request_t* req) {
  const char* value = HttpHeader(req, "Content-Length");
  if (!value) return -1;
  char* end = nullptr;
  long long length = std::strtoll(value, &end, 10);
  return end != value && length >= 0 ? length : -1;
}

std::string RequestUrl(ci_request_t* req) {
  char url[1024];
  return ci_http_request_url(req, url, sizeof url) > 0 ? std::string(url) : std::string("-");
}

// The body goes back unscanned as it arrives.
void StartEcho(Request& r) {
  r.How = Mode::Echo;
  r.Out.Append(r.In);
  r.In = {};
  ci_req_unlock_data(r.Icap);
}

void Unscanned(Request& r, Unscannable action, const std::string& problem) {
  Count(Stats.Unscanned);
  Log(1, "%s: not scanned, %s: %s", r.Url.c_str(), action == Unscannable::Block ? "blocked" : "passed",
      problem.c_str());
  if (action == Unscannable::Pass) {
    StartEcho(r);
  } else {
    r.How = Mode::Discard;
    r.Problem = problem;
    r.In = {};
  }
}

// The HTTP response becomes a short error page; an upload gets it as the answer in its place.
void SendErrorPage(Request& r) {
  std::string body = ErrorPage(r.Problem);
  if (IsUpload(r.Icap)) ci_http_response_create(r.Icap, 1, 1);
  else ci_http_response_reset_headers(r.Icap);
  for (const std::string& header : ErrorPageHeaders(body.size())) ci_http_response_add_header(r.Icap, header.c_str());
  r.Out.Append(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  r.Out.Finish();
  ci_req_unlock_data(r.Icap);
}

int InitService(ci_service_xdata_t* xdata, struct ci_server_conf*) {
  ci_service_set_preview(xdata, 1024);
  ci_service_enable_204(xdata);
  ci_service_set_transfer_preview(xdata, "*");
  ci_service_set_transfer_ignore(xdata, kTransferIgnore);
  register_command("zema:reload", CI_CMD_MONITOR_PROC | CI_CMD_CHILDS_PROC, ReloadRules);
  char group[] = "Service zema";
  auto reg = [&](const char* label) {
    std::string name = label;
    return ci_stat_entry_register(name.data(), STAT_INT64_T, group);
  };
  Stats.Requests = reg("zema responses");
  Stats.Scanned = reg("zema responses scanned");
  Stats.Blocks = reg("zema script blocks");
  Stats.Found = reg("zema blocks found");
  Stats.TooLarge = reg("zema blocks too large");
  Stats.Unscanned = reg("zema responses not scanned");
  Stats.Errors = reg("zema errors");
  Stats.Bytes = reg("zema bytes scanned");
  fs::path prefix = zema::host::PrefixOf(ModuleDir(), std::string(zema::host::kInstallLibDir) + "/zema/c-icap");
  Config = ServiceConfig{};
  Config.Host.RuleFiles = {zema::host::InstalledRulesDir(prefix).string()};
  Config.Host.PluginPath = zema::host::InstalledPluginPath(prefix).string();
  return CI_OK;
}

// The rules' bytes and the settings: what the ISTag stands for.
std::string Fingerprint() {
  std::string text;
  std::vector<std::string> files;
  std::string error;
  if (zema::host::ResolveRuleFiles(Config.Host.RuleFiles, files, error)) {
    for (const std::string& file : files) {
      std::ifstream in(file, std::ios::binary);
      text += file + '\n' + std::string(std::istreambuf_iterator<char>(in), {}) + '\n';
    }
  }
  const zema::host::ScanSettings& s = Config.Host.Settings;
  const GatewaySettings& g = Config.Gateway;
  for (uint64_t value : {uint64_t{s.RemoveScripts}, uint64_t{s.ExemptMask.has_value()},
                         uint64_t{s.ExemptMask.value_or(0)}, uint64_t(s.TooLarge), g.MaxBodySize,
                         uint64_t(g.OnOversize), g.Limits.MaxDecoded, uint64_t{g.Limits.MaxRatio},
                         uint64_t(g.OnLimit), uint64_t(g.OnCorrupt), uint64_t(g.OnScanFailure)})
    text += std::to_string(value) + ',';
  return text;
}

// The compiler's lines, each logged after what happened.
void LogRuleErrors(const char* what, std::string error) {
  while (!error.empty() && error.back() == '\n') error.pop_back();
  for (size_t at = 0, end; at < error.size(); at = end + 1) {
    end = std::min(error.find('\n', at), error.size());
    std::string line = error.substr(at, end - at);
    Log(0, "%s, the previous rules stay in use: %s", what, line.c_str());
  }
}

int PostInitService(ci_service_xdata_t* xdata, struct ci_server_conf*) {
  std::string error;
  ServiceData = xdata;
  std::unique_ptr<zema::host::HostRuntime> runtime = zema::host::HostRuntime::Create(Config.Host, error);
  std::unique_ptr<Serving> previous = std::move(Previous);
  if (!runtime) {
    if (!previous) {
      while (!error.empty() && error.back() == '\n') error.pop_back();
      Log(0, "cannot start: %s", error.c_str());
      return CI_ERROR;
    }
    // A reconfigure: the old rules and settings back in place.
    LogRuleErrors("reconfigure failed", error);
    Config = std::move(previous->Config);
    SetLive(std::move(previous->Rules));
    IsTagValue = std::move(previous->IsTag);
    ci_service_set_istag(xdata, IsTagValue.c_str());
    return CI_OK;
  }
  ServiceProcess = ::getpid();
  SetLive(MakeRules(std::move(runtime)));
  IsTagValue = IsTag(Fingerprint());
  ci_service_set_istag(xdata, IsTagValue.c_str());
  std::string rules;
  for (const std::string& path : Config.Host.RuleFiles) rules += (rules.empty() ? "" : ", ") + path;
  Log(1, "ready: rules %s, plug-in %s", rules.c_str(), Config.Host.PluginPath.c_str());
  return CI_OK;
}

// "zema:reload" on c-icap's control socket: the rules compiled again beside the ones in use, in the
// main process (for the children it starts later) and in every child, without restarting any, so no
// request waits or is cut off. A failure keeps the rules in use and is logged once, by the main
// process.
void ReloadRules(const char*, int, const char**) {
  std::shared_ptr<ActiveRules> old = LiveRules();
  if (!old) return;
  bool main = ::getpid() == ServiceProcess;
  std::string error;
  std::unique_ptr<zema::host::HostRuntime> runtime = old->Runtime->WithNewRules(error);
  if (!runtime) {
    if (main) LogRuleErrors("reload failed", error);
    return;
  }
  size_t count = runtime->Rules().RuleCount();
  SetLive(MakeRules(std::move(runtime)));
  IsTagValue = IsTag(Fingerprint());
  if (ServiceData) ci_service_set_istag(ServiceData, IsTagValue.c_str());
  if (main) Log(1, "rules reloaded: %zu rules", count);
}

void CloseService() {
  // c-icap's children close the service too as they end, while their last requests may still be
  // scanning: what a child holds goes with its process.
  std::shared_ptr<ActiveRules> rules = LiveRules();
  if (::getpid() != ServiceProcess || !rules) return;
  Previous = std::make_unique<Serving>(Serving{std::move(Config), std::move(rules), IsTagValue});
  SetLive(nullptr);
}

void* InitRequestData(ci_request_t* req) {
  auto* r = new (std::nothrow) Request;
  if (r) r->Icap = req;
  return r;
}

void ReleaseRequestData(void* data) { delete static_cast<Request*>(data); }

int CheckPreview(char* preview, int length, ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!r || !LiveRules()) return CI_ERROR;  // the runtime did not start: c-icap answers 500
  Count(Stats.Requests);
  if (!ci_req_hasbody(req)) return CI_MOD_ALLOW204;
  const char* type = HttpHeader(req, "Content-Type");
  r->Class = ClassifyResponse(type, std::span(reinterpret_cast<const uint8_t*>(preview),
                                              static_cast<size_t>(std::max(length, 0))));
  if (r->Class.Kind == zema::host::DocumentKind::NotScanned) {
    if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
    StartEcho(*r);
  } else {
    r->Url = RequestUrl(req);
    ci_req_lock_data(req);
    long long declared = DeclaredLength(req);
    if (declared > 0 && static_cast<uint64_t>(declared) > Config.Gateway.MaxBodySize) {
      if (Config.Gateway.OnOversize == Unscannable::Pass && ci_req_allow204(req)) {
        Count(Stats.Unscanned);
        Log(1, "%s: not scanned, passed: body of %lld bytes over MaxBodySize", r->Url.c_str(), declared);
        return CI_MOD_ALLOW204;
      }
      Unscanned(*r, Config.Gateway.OnOversize, "body over MaxBodySize");
    }
  }
  if (length > 0) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(preview), static_cast<size_t>(length));
    if (r->How == Mode::Echo) r->Out.Append(bytes);
    else if (r->How == Mode::Hold) r->In.insert(r->In.end(), bytes.begin(), bytes.end());
  }
  return CI_MOD_CONTINUE;
}

int ServiceIo(char* wbuf, int* wlen, char* rbuf, int* rlen, int iseof, ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!r) return CI_ERROR;
  if (rbuf && rlen && *rlen > 0) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(rbuf), static_cast<size_t>(*rlen));
    if (r->How == Mode::Hold) {
      r->In.insert(r->In.end(), bytes.begin(), bytes.end());
      if (r->In.size() > Config.Gateway.MaxBodySize)
        Unscanned(*r, Config.Gateway.OnOversize, "body over MaxBodySize");
    } else if (r->How == Mode::Echo) {
      r->Out.Append(bytes);
    }
  }
  if (iseof && r->How == Mode::Echo) r->Out.Finish();
  if (wbuf && wlen) *wlen = r->Out.Read(reinterpret_cast<uint8_t*>(wbuf), static_cast<size_t>(*wlen));
  return CI_OK;
}

// One report per blanked, removed or too-large block: counted, logged with the URL, and the blanked
// ones named in the X-Infection-Found header.
void Report(Request& r, const FilterResult& result) {
  Count(Stats.Blocks, static_cast<int>(result.Blocks));
  Count(Stats.Bytes, static_cast<int>(std::min<uint64_t>(result.Decoded, INT32_MAX)));
  Count(Stats.TooLarge, static_cast<int>(result.TooLarge));
  for (zema::host::LimitKind limit : result.Limits) {
    std::string line = zema::host::LimitLine(r.Url, limit, Config.Host.Settings.Limits, false,
                                             std::string("zema.") + zema::host::LimitSetting(limit).Directive);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    Log(1, "%s", line.c_str());
  }
  for (const zema::host::BlockReport& report : result.Reports) {
    if (report.Action != zema::host::BlockAction::TooLarge) Count(Stats.Found);
    std::string line = zema::host::HumanLine(r.Url, report);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    Log(1, "%s", line.c_str());
  }
  std::string header = InfectionHeader(result.Reports);
  if (!header.empty()) ci_icap_add_xheader(r.Icap, header.c_str());
}

int EndOfData(ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!r) return CI_ERROR;
  if (r->How == Mode::Echo) {
    r->Out.Finish();
    return CI_MOD_DONE;
  }
  if (r->How == Mode::Discard) {
    SendErrorPage(*r);
    return CI_MOD_DONE;
  }
  Count(Stats.Scanned);
  const char* encoding = HttpHeader(req, "Content-Encoding");
  FilterResult result;
  try {
    std::shared_ptr<ActiveRules> rules = LiveRules();  // held until the scan is done, through a reload
    if (!rules) return CI_ERROR;
    ScannerPool::Lease scanner = rules->Pool->Acquire();
    if (!scanner.get()) {
      Count(Stats.Errors);
      Log(0, "%s: the plug-in could not create a session", r->Url.c_str());
      return CI_ERROR;
    }
    result = FilterBody(*scanner.get(), r->Class, encoding ? encoding : "", r->In, Config.Gateway);
  } catch (const std::bad_alloc&) {
    Count(Stats.Errors);
    Log(0, "%s: out of memory while scanning", r->Url.c_str());
    return CI_ERROR;
  }
  Report(*r, result);
  switch (result.Outcome) {
    case Verdict::Blocked:
      Count(Stats.Unscanned);
      Log(1, "%s: not scanned, blocked: %s", r->Url.c_str(), result.Problem.c_str());
      r->Problem = result.Problem;
      SendErrorPage(*r);
      return CI_MOD_DONE;
    case Verdict::Changed: {
      if (!result.Problem.empty()) {
        Count(Stats.Unscanned);
        Log(1, "%s: not scanned completely, passed filtered: %s", r->Url.c_str(), result.Problem.c_str());
      }
      SetContentLength(req, result.Body.size());
      r->Out.Append(result.Body);
      r->In = {};
      break;
    }
    case Verdict::Unchanged:
      if (!result.Problem.empty()) {
        Count(Stats.Unscanned);
        Log(1, "%s: not scanned, passed: %s", r->Url.c_str(), result.Problem.c_str());
      }
      if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
      r->Out.Append(r->In);
      break;
  }
  r->Out.Finish();
  ci_req_unlock_data(req);
  return CI_MOD_DONE;
}

}  // namespace

// The table c-icap looks up by this name when it loads the module.
extern "C" {
CI_DECLARE_MOD_DATA constinit ci_service_module_t service = {
    "zema",
    "zema script filter",
    ICAP_RESPMOD | ICAP_REQMOD,
    InitService,
    PostInitService,
    CloseService,
    InitRequestData,
    ReleaseRequestData,
    CheckPreview,
    EndOfData,
    ServiceIo,
    ConfTable.data(),
    nullptr,
};
}
