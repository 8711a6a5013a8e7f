// The POSIX services table against real files, clocks and threads.
#include "services/system_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "faults/faulty_services.h"
#include "services/buffered_temp_file.h"

namespace zema::test {
namespace {

std::wstring Wide(const std::string& text) { return {text.begin(), text.end()}; }
std::string Narrow(const wchar_t* text) { return std::filesystem::path(text).string(); }

class ServicesTest : public ::testing::Test {
 protected:
  std::wstring NameIn(const char* leaf) const { return Wide(dir_.Path() + "/" + leaf); }
  std::string PathOf(const char* leaf) const { return dir_.Path() + "/" + leaf; }
  FileRecord* CreateWith(const char* leaf, const std::string& content) {
    std::wstring name = NameIn(leaf);
    std::vector<wchar_t> buffer(name.begin(), name.end());
    buffer.push_back(0);
    FileRecord* file = svc_->FileCreate(svc_, buffer.data());
    EXPECT_NE(file, nullptr);
    if (file != nullptr && !content.empty()) {
      EXPECT_EQ(svc_->FileWrite(svc_, file, content.data(), static_cast<uint32_t>(content.size())),
                static_cast<int32_t>(content.size()));
    }
    return file;
  }
  void Close(FileRecord* file) { EXPECT_EQ(svc_->FileClose(svc_, file), 0); }

  ScopedTempDir dir_;
  const SystemServices* svc_ = GetSystemServices();
};

TEST_F(ServicesTest, ConstantSlots) {
  EXPECT_EQ(svc_->Leading, 0u);
  EXPECT_EQ(svc_->Constant11(svc_), 0);
  EXPECT_EQ(svc_->Constant25(svc_), 1);
  EXPECT_EQ(svc_->Constant26(svc_), 0);
  EXPECT_EQ(svc_->Constant27(svc_), 2);
  EXPECT_EQ(svc_->Constant28(svc_), 0);
  // Slot N is entry N of the table seen as pointers (what callers by number rely on).
  const auto* entries = reinterpret_cast<void* const*>(svc_);
  EXPECT_EQ(entries[10], reinterpret_cast<void*>(svc_->FileCreateTemp));
  EXPECT_EQ(entries[24], reinterpret_cast<void*>(svc_->SemaphoreRelease));
}

TEST_F(ServicesTest, OpenModesAndMissingFiles) {
  Close(CreateWith("a.txt", "hello"));
  const std::wstring name = NameIn("a.txt");
  EXPECT_EQ(svc_->FileOpen(svc_, name.c_str(), 3), nullptr);
  EXPECT_EQ(svc_->FileOpen(svc_, NameIn("missing").c_str(), SVC_OPEN_READ), nullptr);
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing")));
  EXPECT_EQ(svc_->FileOpen(svc_, nullptr, SVC_OPEN_READ), nullptr);

  char buffer[8] = {};
  FileRecord* reader = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_READ);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(svc_->FileRead(svc_, reader, buffer, 8), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(svc_->FileRead(svc_, reader, buffer, 8), 0);  // end of file
  EXPECT_EQ(svc_->FileWrite(svc_, reader, "x", 1), SVC_FAILED);
  Close(reader);

  FileRecord* writer = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_WRITE);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(svc_->FileRead(svc_, writer, buffer, 1), SVC_FAILED);
  EXPECT_EQ(svc_->FileWrite(svc_, writer, "J", 1), 1);
  Close(writer);

  FileRecord* both = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_READ_WRITE);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(svc_->FileRead(svc_, both, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "Jello");
  EXPECT_EQ(svc_->FileWrite(svc_, both, "!", 1), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, both), 6);
  Close(both);
  EXPECT_NE(svc_->FileClose(svc_, nullptr), 0);
}

TEST_F(ServicesTest, SeekOriginsAndInvalidOnes) {
  FileRecord* file = CreateWith("s.bin", "0123456789");
  EXPECT_EQ(svc_->FileSeek(svc_, file, 4, SVC_SEEK_START), 4);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 3, SVC_SEEK_CURRENT), 7);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -2, SVC_SEEK_END), 8);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, 3), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 8);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -1, SVC_SEEK_START), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 8);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 20, SVC_SEEK_START), 20);  // past the end is allowed
  Close(file);
}

TEST_F(ServicesTest, SetLengthKeepsThePositionEvenPastTheNewEnd) {
  FileRecord* file = CreateWith("l.bin", "0123456789");
  ASSERT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 10);
  EXPECT_EQ(svc_->FileSetLength(svc_, file, 4), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 4);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 10);
  EXPECT_EQ(svc_->FileSetLength(svc_, file, 20), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 20);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 10);
  char bytes[6] = {};
  ASSERT_EQ(svc_->FileSeek(svc_, file, 2, SVC_SEEK_START), 2);
  EXPECT_EQ(svc_->FileRead(svc_, file, bytes, 6), 6);
  EXPECT_EQ(std::string(bytes, 6), std::string("23\0\0\0\0", 6));
  Close(file);
}

TEST_F(ServicesTest, CreateTruncatesAnExistingFile) {
  Close(CreateWith("t.txt", "old contents"));
  FileRecord* file = CreateWith("t.txt", "");
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 0);
  Close(file);
  EXPECT_TRUE(std::filesystem::exists(PathOf("t.txt")));  // the record never owns the name
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("t.txt").c_str()), 1);
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("t.txt").c_str()), 0);
}

// A private file reaches the directory only once more than a buffer's worth was written.
TEST_F(ServicesTest, TemporaryFileWithoutBufferGoesAwayOnClose) {
  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  const std::string bytes(posix::TEMP_FILE_BUFFER_SIZE, 'a');
  EXPECT_EQ(svc_->FileWrite(svc_, file, bytes.data(), static_cast<uint32_t>(bytes.size())),
            static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(dir_.Entries().empty());
  EXPECT_EQ(svc_->FileWrite(svc_, file, "bc", 2), 2);
  const std::vector<std::string> names = SpillFilesIn(dir_.Path());
  ASSERT_EQ(names.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(PathOf(names[0].c_str()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, static_cast<off_t>(bytes.size()));
  EXPECT_EQ(svc_->FileSeek(svc_, file, -3, SVC_SEEK_END), static_cast<int32_t>(bytes.size()) - 1);
  char back[3] = {};
  EXPECT_EQ(svc_->FileRead(svc_, file, back, 3), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  Close(file);
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(ServicesTest, TemporaryFileWithBufferSurvivesClose) {
  for (bool viaCreate : {false, true}) {
    SCOPED_TRACE(viaCreate ? "FileCreate with an empty buffer" : "FileCreateTemp with a buffer");
    wchar_t name[SVC_NAME_CAPACITY] = {};
    FileRecord* file = viaCreate ? svc_->FileCreate(svc_, name) : svc_->FileCreateTemp(svc_, name);
    ASSERT_NE(file, nullptr);
    const std::string path = Narrow(name);
    EXPECT_EQ(path.rfind(dir_.Path() + "/sos", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(path));  // a name given out names a file at once
    Close(file);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(svc_->FileDelete(svc_, name), 1);
  }
  EXPECT_TRUE(dir_.Entries().empty());
}

// A directory that could never take the file fails FileCreateTemp itself, also when the private file
// would be made only later.
TEST_F(ServicesTest, TemporaryFilesFailAtOnceInAnUnusableDirectory) {
  Close(CreateWith("plain", ""));
  ASSERT_EQ(::mkdir(PathOf("read-only").c_str(), 0500), 0);
  const bool rootWritesAnyway = ::access(PathOf("read-only").c_str(), W_OK) == 0;
  const struct {
    const char* Name;
    std::string Dir;
  } cases[] = {
      {"missing", PathOf("gone")},
      {"a plain file", PathOf("plain")},
      {"too long a path", dir_.Path() + "/" + std::string(4090, 'x')},
      {"read-only", PathOf("read-only")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Dir == PathOf("read-only") && rootWritesAnyway) continue;
    ::setenv("TMPDIR", c.Dir.c_str(), 1);
    wchar_t name[SVC_NAME_CAPACITY] = {};
    EXPECT_EQ(svc_->FileCreateTemp(svc_, nullptr), nullptr);
    EXPECT_EQ(svc_->FileCreateTemp(svc_, name), nullptr);
  }
  ::setenv("TMPDIR", dir_.Path().c_str(), 1);
  EXPECT_EQ(::rmdir(PathOf("read-only").c_str()), 0);
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("plain").c_str()), 1);
}

TEST_F(ServicesTest, TemporaryFilesFallBackToTmp) {
  ::setenv("TMPDIR", "", 1);
  wchar_t name[SVC_NAME_CAPACITY] = {};
  FileRecord* file = svc_->FileCreateTemp(svc_, name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Narrow(name).rfind("/tmp/sos", 0), 0u);
  Close(file);
  EXPECT_EQ(svc_->FileDelete(svc_, name), 1);
  ::setenv("TMPDIR", dir_.Path().c_str(), 1);
}

TEST_F(ServicesTest, WideNamesBecomeUtf8) {
  const std::wstring name = NameIn("") + L"caf\u00e9-\u20ac-\U0001F600.txt";
  std::vector<wchar_t> buffer(name.begin(), name.end());
  buffer.push_back(0);
  FileRecord* file = svc_->FileCreate(svc_, buffer.data());
  ASSERT_NE(file, nullptr);
  Close(file);
  EXPECT_TRUE(std::filesystem::exists(PathOf("caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80.txt")));
  const wchar_t surrogate[] = {L'/', L't', L'm', L'p', L'/', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(svc_->FileOpen(svc_, surrogate, SVC_OPEN_READ), nullptr);
  const wchar_t beyond[] = {L'x', static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(svc_->FileDelete(svc_, beyond), 0);
}

TEST_F(ServicesTest, SlotsLeaveErrnoAlone) {
  errno = 1234;
  EXPECT_EQ(svc_->FileOpen(svc_, NameIn("missing").c_str(), SVC_OPEN_READ), nullptr);
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("missing").c_str()), 0);
  EXPECT_EQ(svc_->MutexWait(svc_, nullptr, 0), SVC_WAIT_FAILED);
  EXPECT_EQ(errno, 1234);
}

TEST_F(ServicesTest, MemAllocFillRule) {
  struct Case {
    int32_t Fill;
    int Expected;  // -1: contents unspecified
  };
  for (const Case& c : {Case{MEM_FILL_ZERO, 0}, Case{0x41, 0x41}, Case{255, 255}, Case{1, 1}, Case{256, -1},
                        Case{MEM_FILL_NONE, -1}}) {
    SCOPED_TRACE(c.Fill);
    auto* block = static_cast<uint8_t*>(svc_->MemAlloc(svc_, 4000, c.Fill));
    ASSERT_NE(block, nullptr);
    if (c.Expected >= 0) {
      for (int i = 0; i < 4000; ++i) ASSERT_EQ(block[i], c.Expected) << i;
    }
    EXPECT_EQ(svc_->MemFree(svc_, block), 0);
  }
  void* empty = svc_->MemAlloc(svc_, 0, MEM_FILL_ZERO);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(svc_->MemFree(svc_, empty), 0);
}

TEST_F(ServicesTest, MemReallocKeepsTheContents) {
  auto* block = static_cast<uint8_t*>(svc_->MemAlloc(svc_, 64, 0x5A));
  ASSERT_NE(block, nullptr);
  // A neighbour makes growing in place unlikely; the contents must come along either way.
  void* neighbour = svc_->MemAlloc(svc_, 64, MEM_FILL_NONE);
  auto* grown = static_cast<uint8_t*>(svc_->MemRealloc(svc_, block, 1 << 20));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], 0x5A) << i;
  auto* shrunk = static_cast<uint8_t*>(svc_->MemRealloc(svc_, grown, 16));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(shrunk[i], 0x5A) << i;
  EXPECT_EQ(svc_->MemRealloc(svc_, nullptr, 16), nullptr);
  EXPECT_EQ(svc_->MemFree(svc_, shrunk), 0);
  EXPECT_EQ(svc_->MemFree(svc_, neighbour), 0);
}

// Local calendar time for a moment given in local fields (as the slots use).
timespec LocalMoment(int year, int month, int day, int hour, int minute, int second, long nanoseconds) {
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return {std::mktime(&fields), nanoseconds};
}

TEST_F(ServicesTest, FileTimesCarryHundredths) {
  FileRecord* file = CreateWith("times.txt", "x");
  // Last write at 10:20:30.456 local time, set behind the table's back.
  const std::string path = PathOf("times.txt");
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const timespec times[2] = {LocalMoment(2024, 5, 6, 7, 8, 9, 990000000), LocalMoment(2024, 5, 6, 10, 20, 30, 456000000)};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);

  FileDateTime access{};
  FileDateTime write{};
  FileDateTime creation{};
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, &creation, &access, &write), 1);
  EXPECT_EQ(write.Year, 2024);
  EXPECT_EQ(write.Month, 5);
  EXPECT_EQ(write.Day, 6);
  EXPECT_EQ(write.Hour, 10);
  EXPECT_EQ(write.Minute, 20);
  EXPECT_EQ(write.Second, 30);
  EXPECT_EQ(write.Hundredths, 45);
  EXPECT_EQ(access.Hour, 7);
  EXPECT_EQ(access.Hundredths, 99);
  EXPECT_GE(creation.Year, 2024);  // birth time or status change: now
  EXPECT_EQ(svc_->FileGetTimes(svc_, file, nullptr, nullptr, nullptr), 1);

  // The table's own setter: a round trip through local fields keeps the hundredths.
  const FileDateTime newWrite{2031, 12, 31, 23, 59, 58, 7};
  const FileDateTime newAccess{1999, 2, 28, 0, 0, 1, 99};
  ASSERT_EQ(svc_->FileSetTimes(svc_, NameIn("times.txt").c_str(), nullptr, &newAccess, &newWrite), 1);
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, &access, &write), 1);
  EXPECT_EQ(std::memcmp(&write, &newWrite, sizeof write), 0);
  EXPECT_EQ(std::memcmp(&access, &newAccess, sizeof access), 0);
  // Only the given time changes.
  ASSERT_EQ(svc_->FileSetTimes(svc_, NameIn("times.txt").c_str(), nullptr, nullptr, &newAccess), 1);
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, &access, &write), 1);
  EXPECT_EQ(std::memcmp(&write, &newAccess, sizeof write), 0);
  EXPECT_EQ(std::memcmp(&access, &newAccess, sizeof access), 0);
  Close(file);
}

TEST_F(ServicesTest, FileSetTimesRefusesWhatItCannotDo) {
  Close(CreateWith("t.txt", ""));
  const std::wstring name = NameIn("t.txt");
  const FileDateTime good{2024, 1, 2, 3, 4, 5, 6};
  const FileDateTime bad[] = {
      {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 0, 100},
  };
  for (const FileDateTime& when : bad) {
    SCOPED_TRACE(testing::Message() << when.Year << "-" << +when.Month << "-" << +when.Day);
    EXPECT_EQ(svc_->FileSetTimes(svc_, name.c_str(), nullptr, nullptr, &when), 0);
  }
  // Linux keeps no settable creation time: refused, not silently ignored.
  EXPECT_EQ(svc_->FileSetTimes(svc_, name.c_str(), &good, nullptr, nullptr), 0);
  EXPECT_EQ(svc_->FileSetTimes(svc_, NameIn("missing").c_str(), nullptr, nullptr, &good), 0);
  EXPECT_EQ(svc_->FileSetTimes(svc_, name.c_str(), nullptr, nullptr, &good), 1);
}

TEST_F(ServicesTest, MutexWaitResults) {
  SyncRecord* mutex = svc_->MutexCreate(svc_);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(svc_->MutexWait(svc_, mutex, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->MutexWait(svc_, mutex, SVC_WAIT_FOREVER), SVC_WAIT_SIGNALLED);  // the owner re-enters
  uint32_t other = 99;
  std::thread([&] { other = svc_->MutexWait(svc_, mutex, 30); }).join();
  EXPECT_EQ(other, SVC_WAIT_TIMEOUT);
  std::thread([&] { other = svc_->MutexRelease(svc_, mutex); }).join();
  EXPECT_EQ(other, 0u);  // not the owner
  EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);
  EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);
  EXPECT_EQ(svc_->MutexRelease(svc_, mutex), 0);  // no longer owned
  EXPECT_EQ(svc_->MutexWait(svc_, nullptr, 0), SVC_WAIT_FAILED);
  EXPECT_EQ(svc_->MutexRelease(svc_, nullptr), 0);
  EXPECT_EQ(svc_->MutexClose(svc_, mutex), 0);
  EXPECT_NE(svc_->MutexClose(svc_, nullptr), 0);
}

TEST_F(ServicesTest, MutexLeftByAnEndedThreadIsAbandoned) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow a robust mutex to its next owner";
#endif
  SyncRecord* mutex = svc_->MutexCreate(svc_);
  ASSERT_NE(mutex, nullptr);
  for (uint32_t timeout : {SVC_WAIT_FOREVER, 0u, 1000u}) {
    SCOPED_TRACE(timeout);
    uint32_t other = 99;
    std::thread([&] { other = svc_->MutexWait(svc_, mutex, 0); }).join();  // ends holding it
    EXPECT_EQ(other, SVC_WAIT_SIGNALLED);
    EXPECT_EQ(svc_->MutexWait(svc_, mutex, timeout), SVC_WAIT_ABANDONED);
    EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);  // the abandoned wait made this thread the owner
    EXPECT_EQ(svc_->MutexRelease(svc_, mutex), 0);  // once, whatever depth the ended owner had
    EXPECT_EQ(svc_->MutexWait(svc_, mutex, 0), SVC_WAIT_SIGNALLED);
    EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);
  }
  EXPECT_EQ(svc_->MutexClose(svc_, mutex), 0);
}

TEST_F(ServicesTest, SemaphoreCountsAndWaits) {
  EXPECT_EQ(svc_->SemaphoreCreate(svc_, 3, 2), nullptr);
  EXPECT_EQ(svc_->SemaphoreCreate(svc_, -1, 2), nullptr);
  EXPECT_EQ(svc_->SemaphoreCreate(svc_, 0, 0), nullptr);
  SyncRecord* semaphore = svc_->SemaphoreCreate(svc_, 1, 2);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_TIMEOUT);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 40), SVC_WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(40));
  EXPECT_NE(svc_->SemaphoreRelease(svc_, semaphore), 0);
  EXPECT_NE(svc_->SemaphoreRelease(svc_, semaphore), 0);
  EXPECT_EQ(svc_->SemaphoreRelease(svc_, semaphore), 0);  // beyond the maximum
  EXPECT_EQ(svc_->MutexRelease(svc_, semaphore), 0);      // not a mutex
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_SIGNALLED);
  // A waiter without limit wakes when another thread releases.
  uint32_t woke = 99;
  std::thread waiter([&] { woke = svc_->SemaphoreWait(svc_, semaphore, SVC_WAIT_FOREVER); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(svc_->SemaphoreRelease(svc_, semaphore), 0);
  waiter.join();
  EXPECT_EQ(woke, SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->SemaphoreRelease(svc_, nullptr), 0);
  EXPECT_EQ(svc_->SemaphoreClose(svc_, semaphore), 0);
}

}  // namespace
}  // namespace zema::test
