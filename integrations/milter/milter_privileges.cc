/*
 * Works out which account the process should have and moves it there, in three calls whose order
 * matters. ResolveRunAs turns names into ids before anything is changed. PrepareSocket needs the
 * bound socket file to exist and, to hand it to another owner, root. DropPrivileges comes last
 * because it gives up that root. RunAs carries the ids between them, and its Change flag tells the
 * later two whether the user's ids apply.
 */
#include "milter_privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace zema::milter {

namespace {

bool LookUpUser(const std::string& name, uid_t& uid, gid_t& gid) {
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  // An unknown name makes getpwnam_r return 0 with found null, so both are tested. The entry's
  // strings live in buffer; only the numeric ids leave the function.
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  uid = found->pw_uid;
  gid = found->pw_gid;
  return true;
}

bool LookUpGroup(const std::string& name, gid_t& gid) {
  std::vector<char> buffer(16384);
  group entry{}, *found = nullptr;
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  gid = found->gr_gid;
  return true;
}

// The file of unix:PATH or local:PATH; empty for inet and inet6 sockets.
std::string UnixPath(const std::string& socket) {
  for (const char* scheme : {"unix:", "local:"})
    if (socket.compare(0, std::strlen(scheme), scheme) == 0) return socket.substr(std::strlen(scheme));
  return {};
}

}  // namespace

bool ResolveRunAs(const ProcessSettings& settings, RunAs& runAs, std::string& error) {
  runAs = RunAs{};
  bool root = ::geteuid() == 0;
  if (settings.User.empty()) {
    if (root) {
      error = "will not run as root unless told to: set user to the account to run as (user root to stay root)";
      return false;
    }
    if (!settings.Group.empty()) {
      error = "group needs user";
      return false;
    }
    return true;
  }
  if (!LookUpUser(settings.User, runAs.Uid, runAs.Gid)) {
    error = "user " + settings.User + ": no such user";
    return false;
  }
  if (!settings.Group.empty() && !LookUpGroup(settings.Group, runAs.Gid)) {
    error = "group " + settings.Group + ": no such group";
    return false;
  }
  runAs.User = settings.User;
  // Root with user root and no group stays as it is if its group is already root's; naming a group
  // with another id sets Change although the user remains 0.
  runAs.Change = runAs.Uid != ::geteuid() || runAs.Gid != ::getegid();
  if (runAs.Change && !root) {
    error = "user " + settings.User + ": only root can become another user";
    return false;
  }
  return true;
}

bool PrepareSocket(const std::string& socket, const ProcessSettings& settings, const RunAs& runAs,
                   std::string& error) {
  std::string path = UnixPath(socket);
  if (path.empty()) {
    if (settings.SocketMode || !settings.SocketGroup.empty()) {
      error = socket + ": socket-mode and socket-group apply to unix sockets only";
      return false;
    }
    return true;
  }
  // -1 tells chown to leave that id alone. Running as 120:130 with a socket-group of id 140 gives
  // chown(path, 120, 140); with no change of user and no socket-group both stay -1 and chown is
  // skipped.
  gid_t gid = runAs.Change ? runAs.Gid : static_cast<gid_t>(-1);
  if (!settings.SocketGroup.empty() && !LookUpGroup(settings.SocketGroup, gid)) {
    error = "socket-group " + settings.SocketGroup + ": no such group";
    return false;
  }
  uid_t uid = runAs.Change ? runAs.Uid : static_cast<uid_t>(-1);
  if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && ::chown(path.c_str(), uid, gid) != 0) {
    error = path + ": cannot give the socket its owner and group: " + std::strerror(errno);
    return false;
  }
  if (settings.SocketMode && ::chmod(path.c_str(), static_cast<mode_t>(*settings.SocketMode)) != 0) {
    error = path + ": cannot set the socket's mode: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool DropPrivileges(const RunAs& runAs, std::string& error) {
  if (!runAs.Change) return true;
  auto failed = [&](const char* what) {
    error = std::string("cannot become user ") + runAs.User + ": " + what + ": " + std::strerror(errno);
    return false;
  };
  // initgroups and setgid need root, so setuid has to come last. A failure part way leaves the
  // earlier steps in force, so the caller must not carry on after false.
  if (::initgroups(runAs.User.c_str(), runAs.Gid) != 0) return failed("initgroups");
  if (::setgid(runAs.Gid) != 0) return failed("setgid");
  if (::setuid(runAs.Uid) != 0) return failed("setuid");
  // Success here means the drop did not hold. It leaves no errno to report, so EPERM is set for
  // the message. Uid 0 is exempt because root was asked for.
  if (runAs.Uid != 0 && ::setuid(0) == 0) {
    errno = EPERM;
    return failed("root could be taken back");
  }
  return true;
}

}  // namespace zema::milter
