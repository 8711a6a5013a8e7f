// The default trace sink on Win32. ZEMA_TRACE "stderr" writes to standard error, any other text names a
// file to append to; unset (or empty), lines go to the debugger output as wide text.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "default_sink.h"

namespace zema::support {
namespace {

constexpr DWORD kStackChars = 512;

void WriteAll(HANDLE handle, const char* text, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, text, length, &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

void ToDebugger(const char* line) {
  wchar_t stackText[kStackChars];
  const int needed = MultiByteToWideChar(CP_UTF8, 0, line, -1, nullptr, 0);
  if (needed <= 0) return;
  wchar_t* text = needed <= static_cast<int>(kStackChars) ? stackText : new (std::nothrow) wchar_t[needed];
  if (text == nullptr) return;
  if (MultiByteToWideChar(CP_UTF8, 0, line, -1, text, needed) > 0) OutputDebugStringW(text);
  if (text != stackText) delete[] text;
}

}  // namespace

void DefaultTraceSink(void* /*user*/, const char* /*channel*/, const char* line) {
  wchar_t where[MAX_PATH];
  const DWORD setting = GetEnvironmentVariableW(L"ZEMA_TRACE", where, MAX_PATH);
  if (setting == 0) {  // unset or empty
    ToDebugger(line);
    return;
  }
  if (setting >= MAX_PATH) return;  // longer than any path that can be opened
  const DWORD length = static_cast<DWORD>(std::strlen(line));
  if (std::wcscmp(where, L"stderr") == 0) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) WriteAll(error, line, length);
    return;
  }
  // Opened for appending only: each line is one write at the end, so lines of concurrent writers stay whole.
  HANDLE file = CreateFileW(where, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteAll(file, line, length);
  CloseHandle(file);
}

}  // namespace zema::support
