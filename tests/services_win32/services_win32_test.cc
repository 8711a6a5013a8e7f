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

// GetTempPathW returns the length without the terminator, and the path ends in a backslash.
// ExpectTempName relies on that ending when it compares directories.
std::wstring TempDirectory() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  return std::wstring(buffer, length);
}

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
// returned.
std::wstring BaseName(const std::wstring& name) { return name.substr(name.find_last_of(L"\\/") + 1); }

// Gives each test its own existing file in path_ and removes it afterwards. Tests must close their
// handles first, since Windows refuses to delete a file that is held open without delete sharing.
class Win32ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t buffer[MAX_PATH];
    // With 0 as the unique number, GetTempFileNameW picks a free name and also creates the empty
    // file, so path_ can be opened without calling Fill.
    ASSERT_NE(GetTempFileNameW(TempDirectory().c_str(), L"zst", 0, buffer), 0u);
    path_ = buffer;
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }

  // Makes the test file hold `bytes` bytes of 'x'.
  void Fill(DWORD bytes) {
    // CREATE_ALWAYS drops earlier contents, and share mode 0 makes this fail while another handle
    // to the file is open. Call it before opening the file through the table.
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
  // The file needs contents: at the end of an empty file a permitted read would return 0 instead
  // of 1.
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
    // This open needs agreement both ways: its read and write access must be allowed by the
    // table's share mode, and its own share mode must allow the access the table already holds.
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << c.mode;
    CloseHandle(other);
    EXPECT_EQ(svc_->FileClose(svc_, file), 0);
  }
}

TEST_F(Win32ServicesTest, NothingHoldsAFileAfterARefusedOpen) {
  // Mode 3 is none of the accepted open modes.
  EXPECT_EQ(svc_->FileOpen(svc_, path_.c_str(), 3), nullptr);
  // Nothing holds the file: an exclusive open still succeeds.
  HANDLE exclusive = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  // Share mode 0 conflicts with any other open read or write handle, so success proves that the
  // refused call left none behind.
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);

  const std::wstring missing = path_ + L".missing";
  EXPECT_EQ(svc_->FileOpen(svc_, missing.c_str(), SVC_OPEN_READ), nullptr);
  // Opening for reading must not create the file as a side effect.
  EXPECT_FALSE(Exists(missing));
}

// A temporary file named "sos..." directly in the temporary directory.
void ExpectTempName(const std::wstring& name) {
  EXPECT_EQ(name.substr(0, name.find_last_of(L"\\/") + 1), TempDirectory());
  EXPECT_EQ(BaseName(name).substr(0, 3), L"sos");
}

// A private file is made at its first hand-over with GetTempFileNameW in the directory of the
// FileCreateTemp call, and deleted with the record.
TEST_F(Win32ServicesTest, PrivateTempFileIsMadeAtTheFirstHandOver) {
  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->Buffered, nullptr);
  // Until the hand-over the bytes live only in the record, so there is no kernel handle yet.
  EXPECT_EQ(file->Buffered->Kernel.Handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(svc_->FileWrite(svc_, file, "spill", 5), 5);
  // The length is already 5, so this call forces the hand-over without changing the contents.
  EXPECT_EQ(svc_->FileSetLength(svc_, file, 5), 1);  // a hand-over
  ASSERT_NE(file->Buffered->Kernel.Handle, INVALID_HANDLE_VALUE);
  // The name is copied because the record is gone after FileClose, while the last check still
  // needs it.
  const std::wstring name = file->Buffered->Kernel.Name;
  ExpectTempName(name);
  EXPECT_TRUE(Exists(name));
  // The write left the position at 5; without going back to the start the read would find no
  // bytes.
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_START), 0);
  char back[5] = {};
  EXPECT_EQ(svc_->FileRead(svc_, file, back, 5), 5);
  EXPECT_EQ(std::memcmp(back, "spill", 5), 0);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);
  EXPECT_FALSE(Exists(name));
}

TEST_F(Win32ServicesTest, CloseReportsAFailedStepAndStillFreesTheRecord) {
  Fill(4);
  FileRecord* plain = svc_->FileOpen(svc_, path_.c_str(), SVC_OPEN_READ);
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(CloseHandle(plain->Handle));  // behind the table's back: closing it again fails
  EXPECT_NE(svc_->FileClose(svc_, plain), 0);

  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  // Setting the length forces the hand-over, so that there is a kernel handle to close from
  // outside.
  EXPECT_EQ(svc_->FileSetLength(svc_, file, 1), 1);
  const std::wstring name = file->Buffered->Kernel.Name;
  ASSERT_TRUE(CloseHandle(file->Buffered->Kernel.Handle));
  // The failing close of the handle must not stop the later steps: the error is reported, yet the
  // file is still deleted.
  EXPECT_NE(svc_->FileClose(svc_, file), 0);
  EXPECT_FALSE(Exists(name));  // the owned file still goes
}

// Month 3, day 14 and minute 20 are fixed; tests vary only the other fields. At(2024, 10, 30, 45)
// is 2024-03-14 10:20:30.45.
FileDateTime At(uint16_t year, uint8_t hour, uint8_t second, uint8_t hundredths) {
  return FileDateTime{year, 3, 14, hour, 20, second, hundredths};
}

void ExpectSame(const FileDateTime& expected, const FileDateTime& actual) {
  // The unary plus promotes the 8-bit fields to int, so a failure message shows numbers instead of
  // characters.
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
  // There is no month 13, so the fields cannot be converted and the call must return 0.
  badMonth.Month = 13;
  EXPECT_EQ(svc_->FileSetTimes(svc_, path_.c_str(), nullptr, nullptr, &badMonth), 0);
  EXPECT_EQ(svc_->FileSetTimes(svc_, path_.c_str(), nullptr, nullptr, &later), 1);
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, &gotAccess, &gotWrite), 1);
  // The access time was null in both calls above, so it must still be the one set at the start.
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
  // LocalFileTimeToFileTime applies the daylight saving in force now, not that of the given date.
  // Hour 10 therefore comes back only if the table converts with the same offset.
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &universal));
  HANDLE handle = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The arguments are creation, access and write time; the null ones stay unchanged.
  ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &universal));
  CloseHandle(handle);

  FileRecord* file = svc_->FileOpen(svc_, path_.c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  FileDateTime write{};
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, nullptr, &write), 1);
  // 456 ms must come back as 45 hundredths.
  ExpectSame(At(2024, 10, 30, 45), write);
  EXPECT_EQ(svc_->FileClose(svc_, file), 0);

  // A record without a kernel handle must make the call fail with 0.
  FileRecord closed{nullptr, 0, nullptr};
  EXPECT_EQ(svc_->FileGetTimes(svc_, &closed, nullptr, nullptr, &write), 0);
}

TEST(Win32Memory, ReallocThatCannotGrowInPlaceMovesTheContents) {
  const SystemServices* svc = GetSystemServices();
  auto* block = static_cast<unsigned char*>(svc->MemAlloc(svc, 64, MEM_FILL_NONE));
  ASSERT_NE(block, nullptr);
  // Multiples of 7 cut to a byte differ for all 64 positions (37 * 7 = 259 gives 3), so misplaced
  // bytes are noticed as well as lost ones.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i * 7);
  // A fixed block cannot move when resized in place, so a block that did move took the fall-back path.
  auto* grown = static_cast<unsigned char*>(svc->MemRealloc(svc, block, 4 << 20));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, block);
  // The new block must really have the requested 4 MiB, not just a new address.
  EXPECT_GE(GlobalSize(grown), SIZE_T{4 << 20});
  for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;

  // From here on only the returned pointer may be used. Shrinking must keep the first 16 bytes,
  // which came through the move above.
  auto* shrunk = static_cast<unsigned char*>(svc->MemRealloc(svc, grown, 16));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(shrunk[i], static_cast<unsigned char>(i * 7)) << i;
  EXPECT_EQ(svc->MemFree(svc, shrunk), 0);
}

TEST(Win32Sync, InvalidHandlesFail) {
  const SystemServices* svc = GetSystemServices();
  // The event is created signalled, so a wait on it would succeed at once while it is open. The
  // failures below therefore come from the closed handle.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  SyncRecord closed{event};
  SyncRecord none{nullptr};
  for (SyncRecord* sync : {&closed, &none}) {
    // A bad handle must be reported as a failed wait, even with a timeout of 0, where a busy
    // object would only time out.
    EXPECT_EQ(svc->MutexWait(svc, sync, 0), SVC_WAIT_FAILED);
    EXPECT_EQ(svc->MutexRelease(svc, sync), 0);
    EXPECT_EQ(svc->SemaphoreRelease(svc, sync), 0);
  }
}

}  // namespace
}  // namespace zema
