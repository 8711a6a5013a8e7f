// The default trace sink on Windows, seen from outside: the debugger output (caught as the exception
// that OutputDebugString raises for a debugger) and standard error (a pipe put in its place).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "zema/support.h"

namespace {

std::string gDebugOutput;

LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    gDebugOutput += reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Emits one text (no conversions) through a channel with ZEMA_TRACE as given (null: unset); returns
// what reached the debugger output and what reached standard error.
std::pair<std::string, std::string> TraceWith(const char* setting, const wchar_t* text) {
  SetEnvironmentVariableA("ZEMA_TRACE", setting);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
  HANDLE oldError = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, writeEnd);
  gDebugOutput.clear();
  void* catcher = AddVectoredExceptionHandler(1, CatchDebugOutput);

  ZemaTraceChannel channel;
  zema_support_trace_init(&channel, L"ZEMA");
  zema_support_set_trace_sink(nullptr, nullptr);
  zema_support_trace_printf(&channel, text);
  zema_support_trace_destroy(&channel);

  RemoveVectoredExceptionHandler(catcher);
  SetStdHandle(STD_ERROR_HANDLE, oldError);
  CloseHandle(writeEnd);
  std::string error;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) error.append(buffer, got);
  CloseHandle(readEnd);
  SetEnvironmentVariableA("ZEMA_TRACE", nullptr);
  return {gDebugOutput, error};
}

TEST(DefaultSinkWin32, ZemaTraceChoosesTheDebuggerOutputOrStandardError) {
  const struct {
    const char* setting;
    const char* debugger;
    const char* error;
  } cases[] = {
      {nullptr, "one 1\n", ""},
      {"", "one 1\n", ""},
      {"stderr", "", "one 1\n"},
  };
  for (const auto& c : cases) {
    const auto [debugger, error] = TraceWith(c.setting, L"one 1\n");
    const char* name = c.setting == nullptr ? "(unset)" : c.setting;
    EXPECT_EQ(debugger, c.debugger) << name;
    EXPECT_EQ(error, c.error) << name;
  }
}

}  // namespace
