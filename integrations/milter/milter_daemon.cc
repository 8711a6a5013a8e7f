#include "milter_daemon.h"

#include <libmilter/mfapi.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "message_filter.h"
#include "milter_log.h"
#include "verdict_text.h"

namespace zema::milter {

namespace {

// Set once before libmilter starts its threads; read-only afterwards.
const MilterSettings* Settings = nullptr;
const host::HostRuntime* Runtime = nullptr;
std::atomic<int> LiveConnections{0};

constexpr char kTagHeader[] = "X-Zema";
// A connection keeps at most this much message buffer between messages, so that one large message
// does not pin its memory for the rest of a long SMTP session.
constexpr size_t kKeptBuffer = 1u << 20;
constexpr size_t kBodyChunk = 65535;  // libmilter's largest body chunk

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct Connection {
  std::unique_ptr<host::FileScanner> Scanner;
  std::string Message;  // the header block, the empty line and the body, as the MTA passed them
  size_t BodyOffset = 0;
  bool TooLarge = false;
  int TagHeaders = 0;  // X-Zema headers the message came with: replaced by ours
  std::string MessageId;

  void StartMessage() {
    if (Message.capacity() > kKeptBuffer) std::string().swap(Message);
    else Message.clear();
    BodyOffset = 0;
    TooLarge = false;
    TagHeaders = 0;
    MessageId.clear();
  }

  void Append(const char* bytes, size_t length) {
    if (TooLarge) return;
    if (Message.size() + length > Settings->Limits.MaxMessageBytes) {
      TooLarge = true;  // stop keeping it: the verdict is known
      std::string().swap(Message);
      return;
    }
    Message.append(bytes, length);
  }
};

Connection* Of(SMFICTX* ctx) { return static_cast<Connection*>(smfi_getpriv(ctx)); }

// The queue id (Postfix and Sendmail pass it as macro i), else the Message-ID.
std::string MessageName(SMFICTX* ctx, const Connection& connection) {
  const char* queueId = smfi_getsymval(ctx, const_cast<char*>("i"));
  if (queueId && *queueId) return queueId;
  if (!connection.MessageId.empty()) return "Message-ID=" + connection.MessageId;
  return "NOQUEUE";
}

sfsistat Reply(SMFICTX* ctx, sfsistat status, const char* code, const char* detail, const std::string& text) {
  // libmilter takes % as a format character in reply texts.
  std::string escaped;
  for (char c : text) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  smfi_setreply(ctx, const_cast<char*>(code), const_cast<char*>(detail), escaped.data());
  return status;
}

// Our X-Zema header in place of any the message came with (a sender could forge "clean").
bool Tag(SMFICTX* ctx, const Connection& connection, const std::string& value) {
  for (int index = connection.TagHeaders; index >= 1; --index)
    if (smfi_chgheader(ctx, const_cast<char*>(kTagHeader), index, nullptr) != MI_SUCCESS) return false;
  std::string copy = value;
  return smfi_addheader(ctx, const_cast<char*>(kTagHeader), copy.data()) == MI_SUCCESS;
}

bool ReplaceBody(SMFICTX* ctx, std::string& body) {
  auto* bytes = reinterpret_cast<unsigned char*>(body.data());
  for (size_t at = 0; at < body.size(); at += kBodyChunk) {
    int length = static_cast<int>(std::min(kBodyChunk, body.size() - at));
    if (smfi_replacebody(ctx, bytes + at, length) != MI_SUCCESS) return false;
  }
  return true;
}

sfsistat CannotChange(SMFICTX* ctx, const std::string& name) {
  WriteLog(LOG_ERR, name + ": the MTA refused a change to the message");
  return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "message could not be filtered, try again later");
}

sfsistat OnProblem(SMFICTX* ctx, const Connection& connection, const std::string& name, const MessageVerdict& verdict) {
  bool malformed = verdict.Status == MessageStatus::Malformed;
  ProblemAction action = malformed ? Settings->OnMalformed : Settings->OnLimit;
  std::string result = malformed ? "malformed" : "over-limit";
  switch (action) {
    case ProblemAction::Tempfail:
      WriteLog(LOG_WARNING, VerdictLogText(name, result + " action=tempfail", verdict));
      return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.7.0", "message could not be scanned: " + verdict.Problem);
    case ProblemAction::Reject:
      WriteLog(LOG_WARNING, VerdictLogText(name, result + " action=reject", verdict));
      return Reply(ctx, SMFIS_REJECT, "550", malformed ? "5.6.0" : "5.3.4", "message refused: " + verdict.Problem);
    case ProblemAction::Accept:
      WriteLog(LOG_WARNING, VerdictLogText(name, result + " action=accept", verdict));
      return Tag(ctx, connection, HeaderValue(verdict)) ? SMFIS_CONTINUE : CannotChange(ctx, name);
  }
  return SMFIS_TEMPFAIL;
}

sfsistat OnVerdict(SMFICTX* ctx, const Connection& connection, MessageVerdict& verdict) {
  std::string name = MessageName(ctx, connection);
  if (verdict.Status != MessageStatus::Scanned) return OnProblem(ctx, connection, name, verdict);
  const PartFinding* found = FirstFound(verdict);
  if (!found) {
    WriteLog(LOG_INFO, VerdictLogText(name, "clean", verdict));
    return Tag(ctx, connection, HeaderValue(verdict)) ? SMFIS_CONTINUE : CannotChange(ctx, name);
  }
  FindingAction action = Settings->OnFinding;
  WriteLog(LOG_NOTICE, VerdictLogText(name, "found action=" + std::string(FindingActionName(action)), verdict));
  switch (action) {
    case FindingAction::Reject: {
      std::string what = found->Block.Name.empty() ? "script removed by policy" : "script " + found->Block.Name;
      return Reply(ctx, SMFIS_REJECT, "550", "5.7.1",
                   "message refused: " + what + " (category " + std::to_string(found->Block.Category) + ") in part " +
                       found->Part);
    }
    case FindingAction::Blank:
      if (verdict.BodyChanged && !ReplaceBody(ctx, verdict.Body)) return CannotChange(ctx, name);
      break;
    case FindingAction::Quarantine: {
      std::string reason = "zema: " + (found->Block.Name.empty() ? "script removed by policy" : found->Block.Name);
      if (smfi_quarantine(ctx, reason.data()) != MI_SUCCESS) return CannotChange(ctx, name);
      break;
    }
    case FindingAction::Tag: break;
  }
  return Tag(ctx, connection, HeaderValue(verdict)) ? SMFIS_CONTINUE : CannotChange(ctx, name);
}

sfsistat OnConnect(SMFICTX* ctx, char*, _SOCK_ADDR*) {
  try {
    auto connection = std::make_unique<Connection>();
    connection->Scanner = Runtime->NewWorker();
    if (!connection->Scanner->Ready()) {
      WriteLog(LOG_ERR, "the plug-in could not create a session");
      return SMFIS_TEMPFAIL;
    }
    smfi_setpriv(ctx, connection.release());
    ++LiveConnections;
    return SMFIS_CONTINUE;
  } catch (const std::bad_alloc&) {
    WriteLog(LOG_ERR, "out of memory for a new connection");
    return SMFIS_TEMPFAIL;
  }
}

sfsistat OnEnvelopeFrom(SMFICTX* ctx, char**) {
  if (Connection* connection = Of(ctx)) connection->StartMessage();
  return SMFIS_CONTINUE;
}

// Runs one step of taking the message in; running out of memory for it defers the message.
template <typename Step>
sfsistat TakeIn(SMFICTX* ctx, Step step) {
  Connection* connection = Of(ctx);
  if (!connection) return SMFIS_TEMPFAIL;
  try {
    step(*connection);
  } catch (const std::bad_alloc&) {
    return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "out of memory, try again later");
  }
  return SMFIS_CONTINUE;
}

sfsistat OnHeader(SMFICTX* ctx, char* name, char* value) {
  return TakeIn(ctx, [name, value](Connection& connection) {
    if (SameName(name, kTagHeader)) ++connection.TagHeaders;
    if (SameName(name, "Message-ID") && connection.MessageId.empty()) connection.MessageId = value;
    std::string line = std::string(name) + ": " + value + "\r\n";
    connection.Append(line.data(), line.size());
  });
}

sfsistat OnEndOfHeaders(SMFICTX* ctx) {
  return TakeIn(ctx, [](Connection& connection) {
    connection.Append("\r\n", 2);
    connection.BodyOffset = connection.Message.size();
  });
}

sfsistat OnBody(SMFICTX* ctx, unsigned char* bytes, size_t length) {
  return TakeIn(ctx, [bytes, length](Connection& connection) {
    connection.Append(reinterpret_cast<const char*>(bytes), length);
  });
}

sfsistat OnEndOfMessage(SMFICTX* ctx) {
  Connection* connection = Of(ctx);
  if (!connection) return SMFIS_TEMPFAIL;
  sfsistat status = SMFIS_TEMPFAIL;
  try {
    MessageVerdict verdict;
    if (connection->TooLarge) {
      verdict.Status = MessageStatus::OverLimit;
      verdict.Problem = "message larger than " + std::to_string(Settings->Limits.MaxMessageBytes) + " bytes";
    } else {
      if (connection->BodyOffset == 0) connection->BodyOffset = connection->Message.size();  // no headers seen
      MessageFilter filter(*connection->Scanner, Settings->Limits);
      verdict = filter.Filter(connection->Message, connection->BodyOffset);
    }
    status = OnVerdict(ctx, *connection, verdict);
  } catch (const std::bad_alloc&) {
    WriteLog(LOG_ERR, MessageName(ctx, *connection) + ": out of memory while scanning");
    status = Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "out of memory, try again later");
  } catch (const std::exception& e) {
    WriteLog(LOG_ERR, MessageName(ctx, *connection) + ": " + e.what());
    status = Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "message could not be scanned, try again later");
  }
  connection->StartMessage();
  return status;
}

sfsistat OnAbort(SMFICTX* ctx) {
  if (Connection* connection = Of(ctx)) connection->StartMessage();
  return SMFIS_CONTINUE;
}

sfsistat OnClose(SMFICTX* ctx) {
  if (Connection* connection = Of(ctx)) {
    smfi_setpriv(ctx, nullptr);
    delete connection;
    --LiveConnections;
  }
  return SMFIS_CONTINUE;
}

// libmilter sends each change to the message (our header, a new body) and then the verdict as
// separate small writes. With Nagle's algorithm on, the verdict waits for the MTA to acknowledge the
// change, which it does only on its delayed-ACK timer: about 40 ms more for every message. libmilter
// offers no hook on its sockets, but connections inherit TCP_NODELAY from the listening socket, and
// the one listening TCP socket of this process right after smfi_opensocket is libmilter's.
void DisableNagleOnListener() {
  for (int fd = 0; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) continue;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) continue;
    int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // without it: slower, not wrong
  }
}

}  // namespace

MilterRun RunMilter(const MilterSettings& settings, const host::HostRuntime& runtime) {
  Settings = &settings;
  Runtime = &runtime;
  smfiDesc description{};
  description.xxfi_name = const_cast<char*>("zema-milter");
  description.xxfi_version = SMFI_VERSION;
  description.xxfi_flags = SMFIF_ADDHDRS | SMFIF_CHGHDRS | SMFIF_CHGBODY | SMFIF_QUARANTINE;
  description.xxfi_connect = OnConnect;
  description.xxfi_envfrom = OnEnvelopeFrom;
  description.xxfi_header = OnHeader;
  description.xxfi_eoh = OnEndOfHeaders;
  description.xxfi_body = OnBody;
  description.xxfi_eom = OnEndOfMessage;
  description.xxfi_abort = OnAbort;
  description.xxfi_close = OnClose;

  MilterRun run;
  std::string socket = settings.Socket;
  if (smfi_setconn(socket.data()) != MI_SUCCESS || smfi_register(description) != MI_SUCCESS) {
    std::fprintf(stderr, "zema-milter: %s: not a socket libmilter can use\n", socket.c_str());
    run.ExitStatus = 2;
    return run;
  }
  if (smfi_opensocket(true) != MI_SUCCESS) {  // true: a stale unix socket file is removed first
    std::fprintf(stderr, "zema-milter: %s: cannot listen there\n", socket.c_str());
    run.ExitStatus = 2;
    return run;
  }
  DisableNagleOnListener();
  if (!settings.Foreground && ::daemon(0, 0) != 0) {
    std::perror("zema-milter: cannot go to the background");
    run.ExitStatus = 2;
    return run;
  }
  OpenLog(settings.Foreground);
  WriteLog(LOG_INFO, "listening on " + socket + ", action " + std::string(FindingActionName(settings.OnFinding)) +
                         ", " + std::to_string(runtime.Rules().RuleCount()) + " rules");
  run.ExitStatus = smfi_main() == MI_SUCCESS ? 0 : 1;

  // libmilter returns without waiting for the connection threads; their scanners use the runtime.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LiveConnections > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run.Drained = LiveConnections == 0;
  const host::YaraScannerPlugin& scanner = runtime.Scanner();
  if (scanner.ContextFailures() + scanner.ScanFailures() > 0)
    WriteLog(LOG_ERR, "the rule engine failed on " +
                          std::to_string(scanner.ContextFailures() + scanner.ScanFailures()) +
                          " blocks; they were not fully scanned");
  WriteLog(LOG_INFO, run.Drained ? "stopped" : "stopped with connections still open");
  return run;
}

}  // namespace zema::milter
