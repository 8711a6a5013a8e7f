// What only the POSIX services table shows: file modes, $TMPDIR, UTF-8 names, errno, times set behind
// its back. The contract both tables keep is in services_contract_test.cc.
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
#include "services_fixture.h"
#include "services/buffered_temp_file.h"

namespace zema::test {
namespace {

// std::filesystem converts the wide text to the narrow encoding, so a name written by the table
// can be compared with plain literals.
std::string Narrow(const wchar_t* text) { return std::filesystem::path(text).string(); }

using ServicesTest = ServicesFixture;

// A directory that could never take the file fails FileCreateTemp itself, also when the private file
// would be made only later.
TEST_F(ServicesTest, TemporaryFilesFailAtOnceInAnUnusableDirectory) {
  // The file is closed at once, because only its path is needed: as $TMPDIR it names something
  // that exists but is not a directory.
  Close(CreateWith("plain", ""));
  ASSERT_EQ(::mkdir(PathOf("read-only").c_str(), 0500), 0);
  // A privileged user passes the W_OK check although mode 0500 grants no write permission. For
  // such a user the directory is usable, so the loop skips that case instead of expecting a
  // failure.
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
    // Both forms must fail in the call itself: the null name asks for a private file, the buffer
    // for a named one.
    EXPECT_EQ(svc_->FileCreateTemp(svc_, nullptr), nullptr);
    EXPECT_EQ(svc_->FileCreateTemp(svc_, name), nullptr);
  }
  ::setenv("TMPDIR", dir_.Path().c_str(), 1);
  // rmdir succeeds only on an empty directory, so this also shows that the failed calls left
  // nothing inside.
  EXPECT_EQ(::rmdir(PathOf("read-only").c_str()), 0);
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("plain").c_str()), 1);
}

// An empty $TMPDIR counts as not set. The name is read back from the buffer, and rfind with
// position 0 is a prefix test. A named temporary file outlives its record, so the test deletes it
// after the close and then restores $TMPDIR for the fixture.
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
  // Appending an empty leaf leaves the directory with a trailing separator, so the wide leaf can
  // be joined as plain text.
  const std::wstring name = NameIn("") + L"caf\u00e9-\u20ac-\U0001F600.txt";
  std::vector<wchar_t> buffer(name.begin(), name.end());
  buffer.push_back(0);
  FileRecord* file = svc_->FileCreate(svc_, buffer.data());
  ASSERT_NE(file, nullptr);
  Close(file);
  // The expected leaf is spelled in bytes to cover each multi-byte length: U+00E9 takes two (C3
  // A9), U+20AC three (E2 82 AC) and U+1F600 four (F0 9F 98 80).
  EXPECT_TRUE(std::filesystem::exists(PathOf("caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80.txt")));
  // A lone surrogate has no UTF-8 form, so the name must be refused rather than converted to
  // something else.
  const wchar_t surrogate[] = {L'/', L't', L'm', L'p', L'/', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(svc_->FileOpen(svc_, surrogate, SVC_OPEN_READ), nullptr);
  // 0x110000 is one past the last Unicode code point, 0x10FFFF.
  const wchar_t beyond[] = {L'x', static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(svc_->FileDelete(svc_, beyond), 0);
}

TEST_F(ServicesTest, SlotsLeaveErrnoAlone) {
  // An arbitrary marker value: the three calls below all fail, and none may leave its own error
  // code behind.
  errno = 1234;
  EXPECT_EQ(svc_->FileOpen(svc_, NameIn("missing").c_str(), SVC_OPEN_READ), nullptr);
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("missing").c_str()), 0);
  EXPECT_EQ(svc_->MutexWait(svc_, nullptr, 0), SVC_WAIT_FAILED);
  EXPECT_EQ(errno, 1234);
}

// Local calendar time for a moment given in local fields (as the slots use).
timespec LocalMoment(int year, int month, int day, int hour, int minute, int second, long nanoseconds) {
  // The tm fields count years from 1900 and months from 0, so May 2024 becomes 124 and 4. With
  // tm_isdst at -1, mktime itself works out whether daylight saving applies on that date.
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
  // futimens takes the access time first and the write time second.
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
  // 456 ms is cut to 45 hundredths, not rounded to 46.
  EXPECT_EQ(write.Hundredths, 45);
  EXPECT_EQ(access.Hour, 7);
  EXPECT_EQ(access.Hundredths, 99);
  EXPECT_GE(creation.Year, 2024);  // birth time or status change: now
  // Every output is optional, even all three at once.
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
  // The access time was passed as null in the last call, so it still holds the value of the call
  // before.
  EXPECT_EQ(std::memcmp(&access, &newAccess, sizeof access), 0);
  Close(file);
}

}  // namespace
}  // namespace zema::test
