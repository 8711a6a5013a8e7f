// Static locks are constant-initialised where the platform's std::mutex allows it. MinGW's has no
// constant constructor; there the DLL's own dynamic initialisation still runs before any caller.
#pragma once

#if defined(_WIN32)
#define ZEMA_STATIC_INIT
#else
#define ZEMA_STATIC_INIT constinit
#endif
