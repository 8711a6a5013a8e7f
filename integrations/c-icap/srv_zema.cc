// srv_zema.so: the zema service for c-icap. Responses (RESPMOD) and uploads (REQMOD) the host library
// classifies as a page, a script or an XML document (by Content-Type, a missing one by the first
// bytes) are decoded, scanned and encoded back as they stream through: the reply begins early and
// carries every byte the script finder has decided, holding back only an open carrier. Everything
// else is answered at preview time with 204.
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
#include <chrono>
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
#include "response_stream.h"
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
  Scan,     // decoded and scanned as it comes; the reply begins early unless the body is held whole
  Echo,     // the body goes back as it comes, unscanned
  Discard,  // the body is dropped; an error page replaces it at once (only before the reply began)
  Drain,    // the reply is complete; the rest of the body is dropped
  CutOff,   // blocked after the reply began: the transaction fails, so the client's transfer does
};

// A body that declares at most this many bytes is held until its end (or until this much came, if it
// lied), and answered whole: with a Content-Length, its X-Infection-Found header and, when blocked, a
// clean error page. Every other streamed body's reply begins at its preview, so that a trickled
// page's first bytes are not held.
constexpr uint64_t kBeginAfterBytes = 48 * 1024;
// ...or until it has been held this long: a small page that the origin trickles streams from then on,
// so that its first bytes do not wait for its end (held, a 10 KB page sent over 8 s reached the
// client after 7.9 s, against 0.6 s through c-icap's echo service).
constexpr std::chrono::milliseconds kHoldSmallFor{100};

// What Squid 5.7 keeps of a body while the service's reply has not begun. Once its 64 KiB buffer for
// the body is full, it stops reading from the origin and waits for the adapted reply to move, which
// a held reply never does: the transaction stalls until a timeout. So a body is held whole (Streaming
// off, a partial response) only when it declares at most this many bytes or came whole in the
// preview; any other's reply begins at kBeginAfterBytes, while the proxy still sends more (c-icap
// sends a reply's first bytes only once it reads again).
constexpr uint64_t kProxyKeepsBytes = 64 * 1024 - 1;

struct Request {
  ci_request_t* Icap = nullptr;
  Mode How = Mode::Echo;
  zema::host::DocumentClass Class;
  std::shared_ptr<ActiveRules> Rules;           // held to the end, through a reload
  std::unique_ptr<ScannerPool::Lease> Scanner;  // after Rules, before Stream: the stream uses its worker
  std::unique_ptr<ResponseStream> Stream;
  bool HoldWhole = false;  // Streaming off, or a partial response
  bool Fits = false;       // the proxy keeps the whole body while the reply waits (kProxyKeepsBytes)
  bool Range = false;      // a 206
  bool Begun = false;      // the reply began: its headers are sent, the body may be
  uint64_t Received = 0;
  std::chrono::steady_clock::time_point Started;  // when the proxy began the transaction
  std::vector<uint8_t> Original;  // the body as it came, until the reply began
  std::vector<uint8_t> Ready;     // scratch: the stream's output
  Output Out;
  std::string Problem;  // why the body is discarded
  std::string Url;
  bool SkipLogged = false;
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

void RemoveHeader(ci_request_t* req, const char* name) {
  if (IsUpload(req)) ci_http_request_remove_header(req, name);
  else ci_http_response_remove_header(req, name);
}

void AddHeader(ci_request_t* req, const std::string& line) {
  if (IsUpload(req)) ci_http_request_add_header(req, line.c_str());
  else ci_http_response_add_header(req, line.c_str());
}

// Headers true to a body that may differ from the origin's: no Content-Length unless known
// (length >= 0), a strong ETag weakened (the body is only equivalent to the one it names), and no
// digest of the original bytes.
void DescribeChangedBody(ci_request_t* req, long long length) {
  if (length >= 0) SetContentLength(req, static_cast<size_t>(length));
  else RemoveHeader(req, "Content-Length");
  if (const char* etag = HttpHeader(req, "ETag"); etag && std::strncmp(etag, "W/", 2) != 0) {
    std::string weak = std::string("ETag: W/") + etag;
    RemoveHeader(req, "ETag");
    AddHeader(req, weak);
  }
  RemoveHeader(req, "Content-MD5");
  RemoveHeader(req, "Digest");
}

// level 2 for a body whose declared type runs no script (images, media, archives): every such response
// in the log would drown the others.
void LogUnscanned(const Request& r, bool passed, const std::string& why, int level = 1) {
  Count(Stats.Unscanned);
  Log(level, "%s: not scanned, %s: %s", r.Url.c_str(), passed ? "passed" : "blocked", why.c_str());
}

// The body goes back unscanned as it arrives, from its first byte.
void StartEcho(Request& r) {
  r.How = Mode::Echo;
  r.Out = {};  // nothing of the scanned output was sent: the body goes back from its first byte
  r.Out.Append(r.Original);
  r.Original = {};
  r.Stream.reset();
  r.Begun = true;
  ci_req_unlock_data(r.Icap);
}

void SendErrorPage(Request& r);

// A body that cannot be scanned, by the setting's action: before the reply began, echoed or replaced
// by the error page; after, passed on as far as it can be decoded, or cut off. The error page goes
// at once, the rest of the body dropped as it comes: a proxy that stops sending a large body until
// the reply begins would otherwise never reach its end.
void CannotScan(Request& r, Unscannable action, const std::string& problem) {
  LogUnscanned(r, action == Unscannable::Pass, problem + (r.Begun && action == Unscannable::Block ? " (cut off)" : ""));
  if (!r.Begun) {
    if (action == Unscannable::Pass) {
      StartEcho(r);
    } else {
      r.How = Mode::Discard;
      r.Problem = problem;
      r.Original = {};
      r.Stream.reset();
      SendErrorPage(r);
    }
    return;
  }
  if (action == Unscannable::Block) {
    r.How = Mode::CutOff;
    r.Stream.reset();
    return;
  }
  // What was decoded goes on unscanned, its coding ended cleanly; an identity body's rest follows as
  // it comes, a coded one ends there.
  r.Ready.clear();
  r.Stream->Release(r.Ready);
  r.Out.Append(r.Ready);
  r.How = r.Stream->Identity() ? Mode::Echo : Mode::Drain;
  r.Stream.reset();
  if (r.How == Mode::Drain) r.Out.Finish();
}

void Follow(Request& r, ResponseStream::State state);

// The reply begins: headers for a body not yet known, then the decided bytes as they come. A body
// kept whole for its scan goes through the stream scanner from here on, what was kept first.
void Begin(Request& r) {
  r.Ready.clear();
  ResponseStream::State state = r.Stream->Stream(r.Ready);
  r.Out.Append(r.Ready);
  Follow(r, state);
  if (r.How != Mode::Scan) return;  // blocked or passed unscanned by what the scan of the kept part found
  r.Begun = true;
  r.Original = {};
  DescribeChangedBody(r.Icap, -1);
  ci_req_unlock_data(r.Icap);
}

// Before the proxy stops sending: a body to be held that may be more than the proxy keeps begins its
// reply and streams on. A partial response cannot be sent changed, and one this large cannot be held
// to learn whether the scan would change it: it is taken as one that would (RangeAction, block by
// default), since passing it unscanned would let any page through as a 206.
void BeginPastProxyLimit(Request& r) {
  const std::string why = "over " + std::to_string(kBeginAfterBytes) + " bytes with no length of at most " +
                          std::to_string(kProxyKeepsBytes) + " declared, more than the proxy keeps while a reply waits";
  if (r.Range) {
    CannotScan(r, Config.Gateway.OnChangedRange, "a partial response (206) " + why);
    return;
  }
  Log(2, "%s: streamed, not held whole: %s", r.Url.c_str(), why.c_str());
  Begin(r);
}

std::string ScanFailureProblem(const std::vector<zema::host::UnscannedBlock>& failed) {
  return std::to_string(failed.size()) + (failed.size() == 1 ? " block" : " blocks") +
         " not scanned completely: " + failed.front().Reason;
}

// The stream's verdict after each piece.
void Follow(Request& r, ResponseStream::State state) {
  const std::vector<zema::host::UnscannedBlock>& failed = r.Stream->Outcome().Unscanned;
  // Never passed as clean: blocked, or (ScanFailureAction pass) sent on filtered, logged at the end;
  // a page whose rest the scanner holds back cannot be sent on, and ending it there would pass a
  // truncated page as whole.
  if (!failed.empty() && (Config.Gateway.OnScanFailure == Unscannable::Block || r.Stream->HeldBack())) {
    CannotScan(r, Unscannable::Block, ScanFailureProblem(failed));
    return;
  }
  if (state == ResponseStream::State::Unscannable) {
    CannotScan(r, r.Stream->OverLimit() ? Config.Gateway.OnLimit : Config.Gateway.OnCorrupt, r.Stream->Problem());
  } else if (state == ResponseStream::State::Skipped && !r.SkipLogged) {
    r.SkipLogged = true;
    LogUnscanned(r, true, r.Stream->Problem());
  }
}

// The HTTP response becomes a short error page; an upload gets it as the answer in its place.
void SendErrorPage(Request& r) {
  std::string body = ErrorPage(r.Problem);
  r.Out = {};
  if (IsUpload(r.Icap)) ci_http_response_create(r.Icap, 1, 1);
  else ci_http_response_reset_headers(r.Icap);
  for (const std::string& header : ErrorPageHeaders(body.size())) ci_http_response_add_header(r.Icap, header.c_str());
  r.Out.Append(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  r.Out.Finish();
  r.Begun = true;
  ci_req_unlock_data(r.Icap);
}

int InitService(ci_service_xdata_t* xdata, struct ci_server_conf*) {
  ci_service_set_preview(xdata, 1024);
  ci_service_enable_204(xdata);
  ci_service_set_transfer_preview(xdata, "*");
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
                         uint64_t{s.ExemptMask.value_or(0)}, uint64_t(s.TooLarge), uint64_t{s.Scan},
                         s.Limits.MaxDocumentBytes, uint64_t{s.Limits.MaxDepth}, uint64_t{s.Limits.MaxAttributes},
                         uint64_t{s.Limits.MaxSrcdocDepth}, g.MaxBodySize,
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
  if (r) {
    r->Icap = req;
    r->Started = std::chrono::steady_clock::now();
  }
  return r;
}

void ReleaseRequestData(void* data) { delete static_cast<Request*>(data); }

// The status line's code of the response; 0 when it cannot be read.
int ResponseStatus(ci_request_t* req) {
  ci_headers_list_t* headers = ci_http_response_headers(req);
  const char* line = headers ? ci_headers_first_line(headers) : nullptr;
  if (!line) return 0;
  const char* space = std::strchr(line, ' ');
  return space ? std::atoi(space + 1) : 0;
}

// Takes the next body bytes of a request being scanned.
void Take(Request& r, std::span<const uint8_t> bytes) {
  if (r.How == Mode::Echo) {
    r.Out.Append(bytes);
    return;
  }
  if (r.How != Mode::Scan) return;  // discarded, drained or cut off
  r.Received += bytes.size();
  if (r.Received > Config.Gateway.MaxBodySize) {
    CannotScan(r, Config.Gateway.OnOversize, "body over MaxBodySize");
    if (r.How == Mode::Echo) r.Out.Append(bytes);
    return;
  }
  if (!r.Begun) r.Original.insert(r.Original.end(), bytes.begin(), bytes.end());
  r.Ready.clear();
  ResponseStream::State state = r.Stream->Feed(bytes, r.Ready);
  r.Out.Append(r.Ready);
  Follow(r, state);
  if (r.How != Mode::Scan || r.Begun) return;
  if (r.Received < kBeginAfterBytes) {
    // Held only for being small: once it has taken too long, it streams.
    if (!r.HoldWhole && std::chrono::steady_clock::now() - r.Started >= kHoldSmallFor) Begin(r);
    return;
  }
  if (!r.HoldWhole) Begin(r);
  else if (!r.Fits) BeginPastProxyLimit(r);
}

int CheckPreview(char* preview, int length, ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!r) return CI_ERROR;
  r->Rules = LiveRules();
  if (!r->Rules) return CI_ERROR;  // the runtime did not start: c-icap answers 500
  Count(Stats.Requests);
  if (!ci_req_hasbody(req)) return CI_MOD_ALLOW204;
  r->Url = RequestUrl(req);
  const char* type = HttpHeader(req, "Content-Type");
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(preview), static_cast<size_t>(std::max(length, 0)));
  r->Class = ClassifyResponse(type, bytes);
  if (r->Class.Kind == zema::host::DocumentKind::NotScanned) {
    LogUnscanned(*r, true, std::string("Content-Type ") + (type ? type : "") + ", not a page or a script", 2);
    if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
    StartEcho(*r);
    r->Out.Append(bytes);
    return CI_MOD_CONTINUE;
  }
  long long declared = DeclaredLength(req);
  if (declared > 0 && static_cast<uint64_t>(declared) > Config.Gateway.MaxBodySize) {
    if (Config.Gateway.OnOversize == Unscannable::Pass && ci_req_allow204(req)) {
      LogUnscanned(*r, true, "body of " + std::to_string(declared) + " bytes over MaxBodySize");
      return CI_MOD_ALLOW204;
    }
    ci_req_lock_data(req);
    CannotScan(*r, Config.Gateway.OnOversize, "body over MaxBodySize");
    if (r->How == Mode::Echo) r->Out.Append(bytes);
    return CI_MOD_CONTINUE;
  }
  r->Scanner.reset(new ScannerPool::Lease(r->Rules->Pool->Acquire()));
  if (!r->Scanner->get()) {
    Count(Stats.Errors);
    Log(0, "%s: the plug-in could not create a session", r->Url.c_str());
    return CI_ERROR;
  }
  ci_req_lock_data(req);
  Count(Stats.Scanned);
  r->How = Mode::Scan;
  r->Range = !IsUpload(req) && ResponseStatus(req) == 206;
  r->HoldWhole = !Config.Gateway.Streaming || r->Range;
  r->Fits = ci_req_hasalldata(req) || (declared >= 0 && static_cast<uint64_t>(declared) <= kProxyKeepsBytes);
  r->Stream = std::make_unique<ResponseStream>(*r->Scanner->get(), Config.Gateway);
  const char* encoding = HttpHeader(req, "Content-Encoding");
  // A body answered whole is scanned whole at its end, unless its reply has to begin first.
  const bool small = declared >= 0 && static_cast<uint64_t>(declared) <= kBeginAfterBytes;
  const bool whole = r->HoldWhole || small || ci_req_hasalldata(req);
  if (!r->Stream->Begin(r->Class, encoding ? encoding : "", whole)) {
    CannotScan(*r, Config.Gateway.OnCorrupt, r->Stream->Problem());
    if (r->How == Mode::Echo) r->Out.Append(bytes);
    return CI_MOD_CONTINUE;
  }
  try {
    Take(*r, bytes);
  } catch (const std::bad_alloc&) {
    Count(Stats.Errors);
    Log(0, "%s: out of memory while scanning", r->Url.c_str());
    return CI_ERROR;
  }
  if (r->How == Mode::Scan && !r->Begun && !whole) Begin(*r);
  return CI_MOD_CONTINUE;
}

int ServiceIo(char* wbuf, int* wlen, char* rbuf, int* rlen, int iseof, ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!r) return CI_ERROR;
  if (rbuf && rlen && *rlen > 0) {
    try {
      Take(*r, std::span(reinterpret_cast<const uint8_t*>(rbuf), static_cast<size_t>(*rlen)));
    } catch (const std::bad_alloc&) {
      Count(Stats.Errors);
      Log(0, "%s: out of memory while scanning", r->Url.c_str());
      return CI_ERROR;
    }
  }
  if (r->How == Mode::CutOff) return CI_ERROR;
  if (iseof && r->How == Mode::Echo) r->Out.Finish();
  if (wbuf && wlen) *wlen = r->Begun || r->How != Mode::Scan ? r->Out.Read(reinterpret_cast<uint8_t*>(wbuf), static_cast<size_t>(*wlen)) : 0;
  return CI_OK;
}

// One report per blanked, removed or too-large block: counted, logged with the URL, and the blanked
// ones named in the X-Infection-Found header.
void Report(Request& r, const zema::host::FileOutcome& result, uint64_t decoded) {
  Count(Stats.Blocks, static_cast<int>(result.Blocks));
  Count(Stats.Bytes, static_cast<int>(std::min<uint64_t>(decoded, INT32_MAX)));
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
  // Once the reply began its ICAP headers are sent: the log has the findings then.
  std::string header = InfectionHeader(result.Reports);
  if (!header.empty() && !r.Begun) ci_icap_add_xheader(r.Icap, header.c_str());
}

int EndOfData(ci_request_t* req) {
  auto* r = static_cast<Request*>(ci_service_data(req));
  if (!r) return CI_ERROR;
  switch (r->How) {
    case Mode::Echo:
    case Mode::Drain:
      r->Out.Finish();
      return CI_MOD_DONE;
    case Mode::Discard:  // the error page went when the body was discarded
      return CI_MOD_DONE;
    case Mode::CutOff:
      return CI_ERROR;
    case Mode::Scan:
      break;
  }
  r->Ready.clear();
  ResponseStream::State state;
  try {
    state = r->Stream->Finish(r->Ready);
  } catch (const std::bad_alloc&) {
    Count(Stats.Errors);
    Log(0, "%s: out of memory while scanning", r->Url.c_str());
    return CI_ERROR;
  }
  Follow(*r, state);
  if (r->How != Mode::Scan) return EndOfData(req);
  Report(*r, r->Stream->Outcome(), r->Stream->Decoded());
  if (!r->Stream->Outcome().Unscanned.empty()) {
    Count(Stats.Unscanned);
    Log(1, "%s: not scanned completely, passed filtered: %s", r->Url.c_str(),
        ScanFailureProblem(r->Stream->Outcome().Unscanned).c_str());
  }
  const bool changed = r->Stream->Outcome().Changed;
  if (!r->Begun) {
    if (!changed) {
      if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
      r->Out = {};
      r->Out.Append(r->Original);
    } else if (r->Range) {
      const bool pass = Config.Gateway.OnChangedRange == Unscannable::Pass;
      LogUnscanned(*r, pass, "a partial response (206) the scan would change");
      if (!pass) {
        r->Problem = "a part of a page that the scan would change";
        SendErrorPage(*r);
        return CI_MOD_DONE;
      }
      if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
      r->Out = {};
      r->Out.Append(r->Original);
    } else {
      r->Out.Append(r->Ready);
      DescribeChangedBody(req, static_cast<long long>(r->Out.Pending()));
    }
    r->Begun = true;
    r->Out.Finish();
    ci_req_unlock_data(req);
    return CI_MOD_DONE;
  }
  r->Out.Append(r->Ready);
  r->Out.Finish();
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
