// The plug-in's entry on Windows. The runtime has constructed the module's static objects before it
// calls this on process attach, and tears them down after it has called it on process detach.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  // The plug-in keeps no per-thread state, so thread attach and detach notifications are turned off.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
