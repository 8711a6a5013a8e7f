// Who the milter runs as: resolved from the settings before anything is opened, the unix socket given
// its owner, group and mode once bound, and root given up after that.
#pragma once

#include <sys/types.h>

#include <string>

#include "milter_settings.h"

namespace zema::milter {

struct RunAs {
  bool Change = false;  // false: stay as started (user not set, or the user the process already is)
  std::string User;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// The account in settings.Process. Started as root, the milter needs user set (user root keeps root),
// so that running as root is always a choice someone wrote down. False with error otherwise, or when
// a user or group does not exist, or when a non-root process is asked to become someone else.
[[nodiscard]] bool ResolveRunAs(const ProcessSettings& settings, RunAs& runAs, std::string& error);

// A unix socket (unix:PATH, local:PATH) gets socket-group, socket-mode and, when the process changes
// user, that user as its owner. socket-mode and socket-group on an inet socket are an error.
[[nodiscard]] bool PrepareSocket(const std::string& socket, const ProcessSettings& settings, const RunAs& runAs,
                                 std::string& error);

// Supplementary groups, group, then user; checked afterwards that root cannot be taken back.
[[nodiscard]] bool DropPrivileges(const RunAs& runAs, std::string& error);

}  // namespace zema::milter
