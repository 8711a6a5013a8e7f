#include "milter_daemon.h"

#include <libmilter/mfapi.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "message_filter.h"
#include "milter_log.h"
#include "milter_privileges.h"
#include "milter_signals.h"
#include "milter_stats.h"
#include "verdict_text.h"
#include "runtime/spill_directory.h"

namespace zema::milter {

namespace {

using Clock = std::chrono::steady_clock;

// Set once before libmilter starts its threads; read-only afterwards.
const MilterSettings* Settings = nullptr;
std::atomic<int> LiveConnections{0};
MilterStats Stats;

// Stopping: no message starts any more. Messages in flight are those between MAIL FROM and their
// verdict; a stop waits for them, up to kStopGrace.
std::atomic<bool> Stopping{false};
std::atomic<int> MessagesInFlight{0};
std::atomic<Clock::rep> LastVerdict{0};
constexpr auto kStopGrace = std::chrono::seconds(10);
// libmilter writes a verdict to the MTA after our callback has returned it; this is its time to.
constexpr auto kReplyTime = std::chrono::milliseconds(100);

// The rules a new message is scanned with. A reload puts a new runtime here; connections move to it
// at their next message, and the old one goes when the last connection on it has moved or closed.
std::mutex CurrentMutex;
std::shared_ptr<const host::HostRuntime> Current;

std::shared_ptr<const host::HostRuntime> CurrentRuntime() {
  std::lock_guard lock(CurrentMutex);
  return Current;
}

constexpr char kTagHeader[] = "X-Zema";
// A connection keeps at most this much message buffer between messages, so that one large message
// does not pin its memory for the rest of a long SMTP session.
constexpr size_t kKeptBuffer = 1u << 20;
constexpr size_t kBodyChunk = 65535;  // libmilter's largest body chunk

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct Connection {
  std::shared_ptr<const host::HostRuntime> Runtime;  // before Scanner: released after it
  std::unique_ptr<host::FileScanner> Scanner;
  bool InMessage = false;  // counted in MessagesInFlight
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

  void EndMessage() {
    if (!InMessage) return;
    InMessage = false;
    LastVerdict = Clock::now().time_since_epoch().count();
    --MessagesInFlight;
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
  ++Stats.Errors;
  WriteLog(LOG_ERR, name + ": the MTA refused a change to the message");
  return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "message could not be filtered, try again later");
}

sfsistat OnProblem(SMFICTX* ctx, const Connection& connection, const std::string& name, const MessageVerdict& verdict) {
  ++Stats.Unscanned;
  bool malformed = verdict.Status == MessageStatus::Malformed;
  ProblemAction action = malformed ? Settings->OnMalformed : Settings->OnLimit;
  std::string result = malformed ? "malformed" : "over-limit";
  if (verdict.Status == MessageStatus::ScanFailed) {
    action = Settings->OnScanFailure;
    result = "scan-failed";
  }
  switch (action) {
    case ProblemAction::Tempfail:
      WriteLog(LOG_WARNING, VerdictLogText(name, result + " action=tempfail", verdict, Settings->OnFinding));
      return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.7.0", "message could not be scanned: " + verdict.Problem);
    case ProblemAction::Reject:
      WriteLog(LOG_WARNING, VerdictLogText(name, result + " action=reject", verdict, Settings->OnFinding));
      return Reply(ctx, SMFIS_REJECT, "550", malformed ? "5.6.0" : "5.3.4", "message refused: " + verdict.Problem);
    case ProblemAction::Accept:
      WriteLog(LOG_WARNING, VerdictLogText(name, result + " action=accept", verdict, Settings->OnFinding));
      return Tag(ctx, connection, HeaderValue(verdict, Settings->OnFinding)) ? SMFIS_CONTINUE
                                                                             : CannotChange(ctx, name);
  }
  return SMFIS_TEMPFAIL;
}

sfsistat OnVerdict(SMFICTX* ctx, const Connection& connection, MessageVerdict& verdict) {
  std::string name = MessageName(ctx, connection);
  ++Stats.Messages;
  Stats.ScriptParts += verdict.ScriptParts;
  // A message the scanner failed on and the setting accepts goes on as a scanned one: its findings
  // are acted on, and its header says it is incomplete.
  const bool acceptIncomplete =
      verdict.Status == MessageStatus::ScanFailed && Settings->OnScanFailure == ProblemAction::Accept;
  if (verdict.Status != MessageStatus::Scanned && !acceptIncomplete) return OnProblem(ctx, connection, name, verdict);
  if (acceptIncomplete) ++Stats.Unscanned;
  FindingAction action = Settings->OnFinding;
  const PartFinding* found = FirstFound(verdict);
  if (!found) {
    WriteLog(acceptIncomplete ? LOG_WARNING : LOG_INFO,
             VerdictLogText(name, acceptIncomplete ? "scan-failed action=accept" : "clean", verdict, Settings->OnFinding));
    return Tag(ctx, connection, HeaderValue(verdict, action)) ? SMFIS_CONTINUE : CannotChange(ctx, name);
  }
  ++Stats.Found;
  WriteLog(LOG_NOTICE, VerdictLogText(name, "found action=" + std::string(FindingActionName(action)), verdict, Settings->OnFinding));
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
  return Tag(ctx, connection, HeaderValue(verdict, action)) ? SMFIS_CONTINUE : CannotChange(ctx, name);
}

sfsistat OnConnect(SMFICTX* ctx, char*, _SOCK_ADDR*) {
  if (Stopping) return SMFIS_TEMPFAIL;
  try {
    auto connection = std::make_unique<Connection>();
    connection->Runtime = CurrentRuntime();
    connection->Scanner = connection->Runtime->NewWorker();
    if (!connection->Scanner->Ready()) {
      ++Stats.Errors;
      WriteLog(LOG_ERR, "the plug-in could not create a session");
      return SMFIS_TEMPFAIL;
    }
    smfi_setpriv(ctx, connection.release());
    ++LiveConnections;
    return SMFIS_CONTINUE;
  } catch (const std::bad_alloc&) {
    ++Stats.Errors;
    WriteLog(LOG_ERR, "out of memory for a new connection");
    return SMFIS_TEMPFAIL;
  }
}

// A message starts on the rules in force now: after a reload, the connection's worker is made anew.
sfsistat OnEnvelopeFrom(SMFICTX* ctx, char**) {
  Connection* connection = Of(ctx);
  if (!connection) return SMFIS_TEMPFAIL;
  connection->EndMessage();  // a transaction the MTA did not close
  connection->StartMessage();
  // Counted before Stopping is read, as the stop reads them the other way round: a message either
  // sees the stop or is waited for.
  connection->InMessage = true;
  ++MessagesInFlight;
  if (Stopping) {
    connection->EndMessage();
    return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.2", "zema-milter is stopping, try again later");
  }
  try {
    std::shared_ptr<const host::HostRuntime> now = CurrentRuntime();
    if (now != connection->Runtime) {
      std::unique_ptr<host::FileScanner> scanner = now->NewWorker();
      if (!scanner->Ready()) {
        ++Stats.Errors;
        WriteLog(LOG_ERR, "the plug-in could not create a session");
        connection->EndMessage();
        return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "message could not be scanned, try again later");
      }
      connection->Scanner = std::move(scanner);
      connection->Runtime = std::move(now);
    }
  } catch (const std::bad_alloc&) {
    ++Stats.Errors;
    connection->EndMessage();
    return Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "out of memory, try again later");
  }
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
    ++Stats.Errors;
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
    ++Stats.Errors;
    WriteLog(LOG_ERR, MessageName(ctx, *connection) + ": out of memory while scanning");
    status = Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "out of memory, try again later");
  } catch (const std::exception& e) {
    ++Stats.Errors;
    WriteLog(LOG_ERR, MessageName(ctx, *connection) + ": " + e.what());
    status = Reply(ctx, SMFIS_TEMPFAIL, "451", "4.3.0", "message could not be scanned, try again later");
  }
  connection->StartMessage();
  connection->EndMessage();
  return status;
}

sfsistat OnAbort(SMFICTX* ctx) {
  if (Connection* connection = Of(ctx)) {
    connection->StartMessage();
    connection->EndMessage();
  }
  return SMFIS_CONTINUE;
}

sfsistat OnClose(SMFICTX* ctx) {
  if (Connection* connection = Of(ctx)) {
    connection->EndMessage();
    smfi_setpriv(ctx, nullptr);
    delete connection;
    --LiveConnections;
  }
  return SMFIS_CONTINUE;
}

// The one listening socket of this process right after smfi_opensocket is libmilter's; -1 if none.
int FindListener() {
  for (int fd = 0; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) return fd;
  }
  return -1;
}

// libmilter sends each change to the message (our header, a new body) and then the verdict as
// separate small writes. With Nagle's algorithm on, the verdict waits for the MTA to acknowledge the
// change, which it does only on its delayed-ACK timer: about 40 ms more for every message. libmilter
// offers no hook on its sockets, but connections inherit TCP_NODELAY from the listening socket.
void DisableNagle(int listener) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return;
  int on = 1;
  (void)setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // without it: slower, not wrong
}

// libmilter's listener looks for a stop only when poll returns, at the latest every five seconds; a
// connection of our own ends the poll now. It takes the connection, finds nothing on it and ends.
void WakeListener(int listener) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (listener < 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
  if (address.ss_family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    if (in.sin_addr.s_addr == htonl(INADDR_ANY)) in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (address.ss_family == AF_INET6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    if (IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr)) in6.sin6_addr = in6addr_loopback;
  } else if (address.ss_family != AF_UNIX) {
    return;
  }
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  (void)connect(fd, reinterpret_cast<sockaddr*>(&address), size);  // failing, the listener still looks in 5 s
  close(fd);
}

// Reloads, log reopens and statistics run on a thread of their own, so the main thread is back in
// sigwait at once (see milter_signals.h).
class ControlThread {
 public:
  ControlThread() : Thread_([this] { Run(); }) {}
  ~ControlThread() {
    {
      std::lock_guard lock(Mutex_);
      Quit_ = true;
    }
    Wake_.notify_one();
    Thread_.join();
  }
  void Post(int sig) {
    {
      std::lock_guard lock(Mutex_);
      Pending_ |= 1u << sig;
    }
    Wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(Mutex_);
    for (;;) {
      Wake_.wait(lock, [this] { return Pending_ || Quit_; });
      if (Quit_) return;
      unsigned pending = std::exchange(Pending_, 0u);
      lock.unlock();
      if (pending & (1u << SIGUSR1)) {
        std::string error;
        if (!ReopenLog(error)) WriteLog(LOG_ERR, error);
      }
      if (pending & (1u << SIGHUP)) ReloadRules();
      if (pending & (1u << SIGUSR2)) WriteLog(LOG_INFO, Stats.Line());
      lock.lock();
    }
  }

  // Compiled beside the rules in use, which serve on when the new ones fail.
  static void ReloadRules() {
    std::shared_ptr<const host::HostRuntime> old = CurrentRuntime();
    std::string error, warnings;
    std::shared_ptr<const host::HostRuntime> fresh = old->WithNewRules(error, &warnings);
    LogLines(LOG_WARNING, "reload: ", warnings);
    if (!fresh) {
      ++Stats.ReloadFailures;
      LogLines(LOG_ERR, "reload failed, the previous rules stay in use: ", error);
      return;
    }
    size_t rules = fresh->Rules().RuleCount();
    {
      std::lock_guard lock(CurrentMutex);
      Current = std::move(fresh);
    }
    ++Stats.Reloads;
    WriteLog(LOG_INFO, "rules reloaded: " + std::to_string(rules) + " rules");
  }

  static void LogLines(int priority, const std::string& prefix, const std::string& text) {
    std::string lines = OwnWords(text, false);
    for (size_t at = 0, end; at < lines.size(); at = end + 1) {
      end = lines.find('\n', at);
      WriteLog(priority, prefix + lines.substr(at, end - at));
    }
  }

  std::mutex Mutex_;
  std::condition_variable Wake_;
  unsigned Pending_ = 0;  // a bit for each signal posted
  bool Quit_ = false;
  std::thread Thread_;
};

// Messages in flight get up to kStopGrace for their verdicts, and the last verdict its time to reach
// the MTA.
void FinishMessages() {
  auto deadline = Clock::now() + kStopGrace;
  while (MessagesInFlight > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (MessagesInFlight > 0)
    WriteLog(LOG_WARNING, std::to_string(MessagesInFlight.load()) + " messages still in flight at the stop");
  Clock::time_point written = Clock::time_point(Clock::duration(LastVerdict.load())) + kReplyTime;
  if (written > Clock::now()) std::this_thread::sleep_until(written);
}

}  // namespace

MilterRun RunMilter(const MilterSettings& settings, const RunAs& runAs,
                    std::shared_ptr<const host::HostRuntime> runtime) {
  Settings = &settings;
  Current = std::move(runtime);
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
  auto fail = [&run](const std::string& message) {
    std::fprintf(stderr, "zema-milter: %s\n", message.c_str());
    run.ExitStatus = 2;
    Current.reset();
    return run;
  };
  std::string socket = settings.Socket;
  if (smfi_setconn(socket.data()) != MI_SUCCESS || smfi_register(description) != MI_SUCCESS)
    return fail(socket + ": not a socket libmilter can use");
  if (smfi_opensocket(true) != MI_SUCCESS)  // true: a stale unix socket file is removed first
    return fail(socket + ": cannot listen there");
  int listener = FindListener();
  DisableNagle(listener);
  std::string error;
  // The spill directory is checked as the user that scans: root may write where that user cannot.
  if (!PrepareSocket(socket, settings.Process, runAs, error) || !DropPrivileges(runAs, error) ||
      !host::CheckSpillDirectory(error) || !OpenLog(settings.Foreground, settings.Process.LogFile, error))
    return fail(error);
  if (!settings.Foreground && ::daemon(0, 0) != 0) return fail(std::string("cannot go to the background: ") + std::strerror(errno));
  WriteLog(LOG_INFO, "listening on " + socket + ", action " + std::string(FindingActionName(settings.OnFinding)) +
                         ", " + std::to_string(Current->Rules().RuleCount()) + " rules" +
                         (runAs.Change ? ", as user " + runAs.User : std::string()));

  // libmilter on a thread of its own; the main thread takes the signals. A listener that ends by
  // itself (libmilter's own signal thread, a fatal error) wakes the main thread with a TERM.
  pthread_t mainThread = pthread_self();
  std::atomic<bool> listenerDone{false};
  int status = 0;
  Clock::time_point stopAt;
  std::thread milter([&] {
    status = smfi_main();
    listenerDone = true;
    pthread_kill(mainThread, SIGTERM);
  });
  {
    ControlThread control;
    for (int sig; (sig = WaitControlSignal()) != SIGTERM && sig != SIGINT && !listenerDone;) control.Post(sig);
    // libmilter ending the listener by itself (its signal thread caught a signal between two of our
    // waits, or the listener failed) is a failure: a service manager restarts the milter.
    if (listenerDone) {
      WriteLog(LOG_ERR, "libmilter stopped listening by itself");
      status = MI_FAILURE;
    }
    // libmilter serves no connection once smfi_stop has run: messages in flight are finished first,
    // while new ones are deferred.
    Stopping = true;
    stopAt = Clock::now();
    WriteLog(LOG_INFO, "stopping: " + std::to_string(MessagesInFlight.load()) + " messages in flight");
    FinishMessages();
    // smfi_stop waits for the lock the listener holds while it polls; each connection of ours ends
    // one poll, until the stop has got in.
    std::atomic<bool> stopped{false};
    std::thread stopper([&stopped] {
      smfi_stop();
      stopped = true;
    });
    for (auto until = Clock::now() + std::chrono::seconds(6); !stopped && !listenerDone && Clock::now() < until;) {
      WakeListener(listener);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stopper.join();
    milter.join();
  }  // a reload under way finishes first
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt).count();
  run.ExitStatus = status == MI_SUCCESS ? 0 : 1;

  WriteLog(LOG_INFO, Stats.Line());
  run.Drained = LiveConnections == 0;
  WriteLog(LOG_INFO, "stopped in " + std::to_string(took) + " ms" + (run.Drained ? "" : ", connections still open"));
  if (run.Drained) Current.reset();
  return run;
}

}  // namespace zema::milter
