// The sink trace lines go to while the host has set none. Platform-specific.
#pragma once

namespace zema::support {

// Delivers one UTF-8 line as ZEMA_TRACE says: "stderr" to standard error, any other text a file path to
// append to; unset, the platform's debugger output where there is one, else nowhere.
void DefaultTraceSink(void* user, const char* channel, const char* line);

}  // namespace zema::support
