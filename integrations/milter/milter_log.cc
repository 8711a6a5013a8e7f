#include "milter_log.h"

#include <cstdio>

namespace zema::milter {

namespace {
bool ToStderr = true;  // set once before the connection threads start
}

void OpenLog(bool foreground) {
  ToStderr = foreground;
  if (!foreground) openlog("zema-milter", LOG_PID, LOG_MAIL);
}

void WriteLog(int priority, const std::string& line) {
  if (!ToStderr) return syslog(priority, "%s", line.c_str());
  std::string text = "zema-milter: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);  // stderr is unbuffered: one write a line
}

}  // namespace zema::milter
