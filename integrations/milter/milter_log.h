// The milter's log: syslog (facility mail) as a daemon, standard error in the foreground. One call
// writes one whole line, so lines from connection threads never interleave.
#pragma once

#include <syslog.h>

#include <string>

namespace zema::milter {

void OpenLog(bool foreground);
void WriteLog(int priority, const std::string& line);  // priority: LOG_INFO, LOG_WARNING, LOG_ERR

}  // namespace zema::milter
