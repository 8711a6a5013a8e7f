// The Win32 services table against the real kernel (under Wine on the build machine): the flags and
// result translations that a platform-neutral contract test cannot see.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "services/system_services.h"
#include "services/win32_records.h"

namespace zema {
namespace {

std::wstring TempDirectory() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  return std::wstring(buffer, length);
}

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring BaseName(const std::wstring& name) { return name.substr(name.find_last_of(L"\\/") + 1); }

class Win32ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t buffer[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(TempDirectory().c_str(), L"zst", 0, buffer), 0u);
    path_ = buffer;
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }

  // Makes the test file hold `bytes` bytes of 'x'.
  void Fill(DWORD bytes) {
    HANDLE handle = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const std::string data(bytes, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, data.data(), bytes, &written, nullptr));
    CloseHandle(handle);
  }

  const SystemServices* svc_ = GetSystemServices();
  std::wstring path_;
};

TEST_F(Win32ServicesTest, OpenModesGrantExactlyTheirAccess) {
  Fill(4);
  struct Case {
    uint32_t mode;
    bool reads, writes;
  } const cases[] = {{SVC_OPEN_READ, true, false}, {SVC_OPEN_WRITE, false, true}, {SVC_OPEN_READ_WRITE, true, true}};
  for (const Case& c : cases) {
    FileRecord* file = svc_->FileOpen(svc_, path_.c_str(), c.mode);
    ASSERT_NE(file, nullptr) << c.mode;
    char byte = 0;
    EXPECT_EQ(svc_->FileRead(svc_, file, &byte, 1), c.reads ? 1 : SVC_FAILED) << c.mode;
    EXPECT_EQ(svc_->FileWrite(svc_, file, "y", 1), c.writes ? 1 : SVC_FAILED) << c.mode;
    // Others may read and write the file while it is open.
    HANDLE other = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << c.mode;
    CloseHandle(other);
    EXPECT_EQ(svc_->FileClose(svc_, file), 0);
  }
}

TEST_F(Win32ServicesTest, UnknownOpenModeOrMissingFileGivesNull) {
  EXPECT_EQ(svc_->FileOpen(svc_, path_.c_str(), 3), nullptr);
  // Nothing holds the file: an exclusive open still succeeds.
  HANDLE exclusive = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);

  const std::wstring missing = path_ + L".missing";
  EXPECT_EQ(svc_->FileOpen(svc_, missing.c_str(), SVC_OPEN_READ), nullptr);
  EXPECT_FALSE(Exists(missing));
}

TEST_F(Win32ServicesTest, SeekReportsPositionsAndRefusesUnknownOrigin) {
  Fill(100);
  FileRecord* file = svc_->FileOpen(svc_, path_.c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 30, SVC_SEEK_START), 30);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -10, SVC_SEEK_CURRENT), 20);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 5, 3), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 20);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -1, SVC_SEEK_END), 99);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -200, SVC_SEEK_CURRENT), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 99);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);
}

TEST_F(Win32ServicesTest, SetLengthKeepsThePositionEvenPastTheNewEnd) {
  Fill(100);
  FileRecord* file = svc_->FileOpen(svc_, path_.c_str(), SVC_OPEN_READ_WRITE);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(svc_->FileSeek(svc_, file, 80, SVC_SEEK_START), 80);

  EXPECT_EQ(svc_->FileSetLength(svc_, file, 40), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 40);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 80);
  char byte = 0;
  EXPECT_EQ(svc_->FileRead(svc_, file, &byte, 1), 0);

  EXPECT_EQ(svc_->FileSetLength(svc_, file, 300), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 300);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 80);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);
}

TEST_F(Win32ServicesTest, FileCreateTruncatesANamedFile) {
  Fill(50);
  wchar_t name[SVC_NAME_CAPACITY];
  wcscpy(name, path_.c_str());
  FileRecord* file = svc_->FileCreate(svc_, name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 0);
  EXPECT_EQ(svc_->FileWrite(svc_, file, "abc", 3), 3);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);
  EXPECT_TRUE(Exists(path_));
}

// A temporary file named "sos..." directly in the temporary directory.
void ExpectTempName(const std::wstring& name) {
  EXPECT_EQ(name.substr(0, name.find_last_of(L"\\/") + 1), TempDirectory());
  EXPECT_EQ(BaseName(name).substr(0, 3), L"sos");
}

TEST_F(Win32ServicesTest, TempFileWithoutBufferIsDeletedOnClose) {
  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->OwnedName, nullptr);
  const std::wstring name = file->OwnedName;
  ExpectTempName(name);
  EXPECT_TRUE(Exists(name));
  EXPECT_EQ(svc_->FileWrite(svc_, file, "spill", 5), 5);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_START), 0);
  char back[5] = {};
  EXPECT_EQ(svc_->FileRead(svc_, file, back, 5), 5);
  EXPECT_EQ(std::memcmp(back, "spill", 5), 0);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);
  EXPECT_FALSE(Exists(name));
}

TEST_F(Win32ServicesTest, TempFilesWithBufferSurviveClose) {
  using Create = FileRecord* (*)(SvcTable, WideChar*);
  const struct {
    const char* slot;
    Create create;
  } cases[] = {{"FileCreateTemp", svc_->FileCreateTemp}, {"FileCreate with an empty name", svc_->FileCreate}};
  for (const auto& c : cases) {
    wchar_t name[SVC_NAME_CAPACITY] = {};
    FileRecord* file = c.create(svc_, name);
    ASSERT_NE(file, nullptr) << c.slot;
    EXPECT_EQ(file->OwnedName, nullptr) << c.slot;
    ExpectTempName(name);
    EXPECT_EQ(svc_->FileWrite(svc_, file, "kept", 4), 4) << c.slot;
    EXPECT_EQ(svc_->FileClose(svc_, file), 0) << c.slot;
    EXPECT_TRUE(Exists(name)) << c.slot;
    EXPECT_EQ(svc_->FileDelete(svc_, name), 1) << c.slot;
    EXPECT_EQ(svc_->FileDelete(svc_, name), 0) << c.slot;
  }
}

TEST_F(Win32ServicesTest, CloseReportsAFailedStepAndStillFreesTheRecord) {
  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  const std::wstring name = file->OwnedName;
  // The handle is closed behind the table's back: closing it again fails, the owned file still goes.
  ASSERT_TRUE(CloseHandle(file->Handle));
  EXPECT_NE(svc_->FileClose(svc_, file), 0);
  EXPECT_FALSE(Exists(name));
}

FileDateTime At(uint16_t year, uint8_t hour, uint8_t second, uint8_t hundredths) {
  return FileDateTime{year, 3, 14, hour, 20, second, hundredths};
}

void ExpectSame(const FileDateTime& expected, const FileDateTime& actual) {
  EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
      << actual.Year << "-" << +actual.Month << "-" << +actual.Day << " " << +actual.Hour << ":" << +actual.Minute
      << ":" << +actual.Second << "." << +actual.Hundredths;
}

TEST_F(Win32ServicesTest, FileTimesRoundTripWithHundredths) {
  const FileDateTime access = At(2021, 9, 5, 7);
  const FileDateTime write = At(2024, 10, 30, 45);
  ASSERT_EQ(svc_->FileSetTimes(svc_, path_.c_str(), nullptr, &access, &write), 1);

  FileRecord* file = svc_->FileOpen(svc_, path_.c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  FileDateTime gotAccess{}, gotWrite{};
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, &gotAccess, &gotWrite), 1);
  ExpectSame(access, gotAccess);
  ExpectSame(write, gotWrite);

  // A null input leaves that time alone; fields that name no time change nothing.
  const FileDateTime later = At(2025, 11, 0, 99);
  FileDateTime badMonth = later;
  badMonth.Month = 13;
  EXPECT_EQ(svc_->FileSetTimes(svc_, path_.c_str(), nullptr, nullptr, &badMonth), 0);
  EXPECT_EQ(svc_->FileSetTimes(svc_, path_.c_str(), nullptr, nullptr, &later), 1);
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, &gotAccess, &gotWrite), 1);
  ExpectSame(access, gotAccess);
  ExpectSame(later, gotWrite);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);

  EXPECT_EQ(svc_->FileSetTimes(svc_, (path_ + L".missing").c_str(), nullptr, nullptr, &later), 0);
}

TEST_F(Win32ServicesTest, FileTimesRoundHundredthsDown) {
  // Last written at 10:20:30.456 local time, set through the kernel directly.
  SYSTEMTIME calendar{};
  calendar.wYear = 2024;
  calendar.wMonth = 3;
  calendar.wDay = 14;
  calendar.wHour = 10;
  calendar.wMinute = 20;
  calendar.wSecond = 30;
  calendar.wMilliseconds = 456;
  FILETIME local, universal;
  ASSERT_TRUE(SystemTimeToFileTime(&calendar, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &universal));
  HANDLE handle = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &universal));
  CloseHandle(handle);

  FileRecord* file = svc_->FileOpen(svc_, path_.c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  FileDateTime write{};
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, nullptr, &write), 1);
  ExpectSame(At(2024, 10, 30, 45), write);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);

  FileRecord closed{nullptr, nullptr};
  EXPECT_EQ(svc_->FileGetTimes(svc_, &closed, nullptr, nullptr, &write), 0);
}

TEST(Win32Table, ConstantSlots) {
  const SystemServices* svc = GetSystemServices();
  EXPECT_EQ(svc->Leading, 0u);
  const struct {
    int slot;
    int32_t (*call)(SvcTable);
    int32_t value;
  } cases[] = {{11, svc->Constant11, 0}, {25, svc->Constant25, 1}, {26, svc->Constant26, 0},
               {27, svc->Constant27, 2}, {28, svc->Constant28, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.call(svc), c.value) << "slot " << c.slot;
}

TEST(Win32Memory, AllocFillsAsAsked) {
  const SystemServices* svc = GetSystemServices();
  const struct {
    int32_t fill;
    unsigned char expected;
  } cases[] = {{MEM_FILL_ZERO, 0x00}, {0x41, 0x41}, {255, 0xFF}};
  for (const auto& c : cases) {
    auto* block = static_cast<unsigned char*>(svc->MemAlloc(svc, 4096, c.fill));
    ASSERT_NE(block, nullptr) << c.fill;
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], c.expected) << c.fill << " at " << i;
    EXPECT_EQ(svc->MemFree(svc, block), 0);
  }
}

TEST(Win32Memory, ReallocThatCannotGrowInPlaceMovesTheContents) {
  const SystemServices* svc = GetSystemServices();
  auto* block = static_cast<unsigned char*>(svc->MemAlloc(svc, 64, MEM_FILL_NONE));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i * 7);
  // A fixed block cannot move when resized in place, so a block that did move took the fall-back path.
  auto* grown = static_cast<unsigned char*>(svc->MemRealloc(svc, block, 4 << 20));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, block);
  EXPECT_GE(GlobalSize(grown), SIZE_T{4 << 20});
  for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;

  auto* shrunk = static_cast<unsigned char*>(svc->MemRealloc(svc, grown, 16));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(shrunk[i], static_cast<unsigned char>(i * 7)) << i;
  EXPECT_EQ(svc->MemFree(svc, shrunk), 0);
}

TEST(Win32Sync, WaitResultsAreTranslated) {
  const SystemServices* svc = GetSystemServices();
  SyncRecord* mutex = svc->MutexCreate(svc);
  ASSERT_NE(mutex, nullptr);

  // Created unowned: the first wait takes it at once.
  EXPECT_EQ(svc->MutexWait(svc, mutex, 0), SVC_WAIT_SIGNALLED);
  EXPECT_NE(svc->MutexRelease(svc, mutex), 0);
  EXPECT_EQ(svc->MutexRelease(svc, mutex), 0);  // no longer owned

  // Held by another thread: a time-out. That thread then ends still owning it: abandoned.
  std::promise<void> held, done;
  std::thread holder([&] {
    EXPECT_EQ(svc->MutexWait(svc, mutex, SVC_WAIT_FOREVER), SVC_WAIT_SIGNALLED);
    held.set_value();
    done.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_EQ(svc->MutexWait(svc, mutex, 20), SVC_WAIT_TIMEOUT);
  done.set_value();
  holder.join();
  EXPECT_EQ(svc->MutexWait(svc, mutex, SVC_WAIT_FOREVER), SVC_WAIT_ABANDONED);
  EXPECT_NE(svc->MutexRelease(svc, mutex), 0);
  EXPECT_EQ(svc->MutexClose(svc, mutex), 0);

  SyncRecord* semaphore = svc->SemaphoreCreate(svc, 0, 1);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(svc->SemaphoreWait(svc, semaphore, 10), SVC_WAIT_TIMEOUT);
  EXPECT_NE(svc->SemaphoreRelease(svc, semaphore), 0);
  EXPECT_EQ(svc->SemaphoreRelease(svc, semaphore), 0);  // beyond the maximum
  EXPECT_EQ(svc->SemaphoreWait(svc, semaphore, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc->SemaphoreClose(svc, semaphore), 0);

  EXPECT_EQ(svc->SemaphoreCreate(svc, 2, 1), nullptr);
}

TEST(Win32Sync, InvalidHandlesFail) {
  const SystemServices* svc = GetSystemServices();
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  SyncRecord closed{event};
  SyncRecord none{nullptr};
  for (SyncRecord* sync : {&closed, &none}) {
    EXPECT_EQ(svc->MutexWait(svc, sync, 0), SVC_WAIT_FAILED);
    EXPECT_EQ(svc->MutexRelease(svc, sync), 0);
    EXPECT_EQ(svc->SemaphoreRelease(svc, sync), 0);
  }
}

}  // namespace
}  // namespace zema
