// The milter's log: a file when log-file is set, else syslog (facility mail) as a daemon and standard
// error in the foreground. One call writes one whole line, so lines from connection threads never
// interleave.
#pragma once

#include <syslog.h>

#include <string>
#include <string_view>

namespace zema::milter {

// Before the connection threads start. A log file is opened for appending (created 0640); false with
// error naming it when it cannot be.
[[nodiscard]] bool OpenLog(bool foreground, const std::string& file, std::string& error);
// The log file opened again under its name (after a rotation moved it); the old one stays in use when
// that fails. Nothing to do without a log file.
[[nodiscard]] bool ReopenLog(std::string& error);
void WriteLog(int priority, const std::string& line);  // priority: LOG_INFO, LOG_WARNING, LOG_ERR

// The host library's messages, one or more lines in no door's name ("FILE:LINE: ..."): each line, with
// the milter's name in front when named is set.
[[nodiscard]] std::string OwnWords(std::string_view text, bool named);

}  // namespace zema::milter
