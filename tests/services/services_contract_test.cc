// The services table's contract, the same source against each platform's table: the POSIX one on
// Linux, the Win32 one under Wine. Where the platforms really differ the test names the difference.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "faults/faulty_services.h"
#include "services_fixture.h"
#include "services/system_services.h"

namespace zema::test {
namespace {

#if defined(_WIN32)
// A constant rather than a preprocessor branch, so a test can name a platform difference inside an
// ordinary expression and both outcomes are compiled everywhere.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

using ServicesContractTest = ServicesFixture;

// Pins the table's layout as well as its fixed answers. Entries 10 and 24 are checked by address,
// so inserting, removing or reordering a slot ahead of either one breaks the test even though
// every call by name would still compile.
TEST_F(ServicesContractTest, ConstantSlots) {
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

// Takes one file through each open mode in turn; each stage relies on the bytes the previous one
// left, so the order matters.
TEST_F(ServicesContractTest, OpenModesAndMissingFiles) {
  Close(CreateWith("a.txt", "hello"));
  const std::wstring name = NameIn("a.txt");
  // The file exists at this point, so only the unknown mode value can be the cause of the null.
  EXPECT_EQ(svc_->FileOpen(svc_, name.c_str(), 3), nullptr);
  // A failed open for reading must also leave no empty file behind, which the next check confirms
  // on disk.
  EXPECT_EQ(svc_->FileOpen(svc_, NameIn("missing").c_str(), SVC_OPEN_READ), nullptr);
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing")));

  char buffer[8] = {};
  FileRecord* reader = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_READ);
  ASSERT_NE(reader, nullptr);
  // Asking for 8 bytes of a 5-byte file is a short read that returns the count, not a failure.
  EXPECT_EQ(svc_->FileRead(svc_, reader, buffer, 8), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(svc_->FileRead(svc_, reader, buffer, 8), 0);  // end of file
  // The mode is enforced on each transfer: a reader cannot write, and below a writer cannot read.
  EXPECT_EQ(svc_->FileWrite(svc_, reader, "x", 1), SVC_FAILED);
  Close(reader);

  // Opening for writing starts at offset 0 and does not truncate: the single "J" replaces "h" and
  // leaves "ello", which the next stage reads back as "Jello".
  FileRecord* writer = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_WRITE);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(svc_->FileRead(svc_, writer, buffer, 1), SVC_FAILED);
  EXPECT_EQ(svc_->FileWrite(svc_, writer, "J", 1), 1);
  Close(writer);

  FileRecord* both = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_READ_WRITE);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(svc_->FileRead(svc_, both, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "Jello");
  // Reading and writing share one position. The 5-byte read left it at 5, so "!" lands after the
  // last byte and the length becomes 6.
  EXPECT_EQ(svc_->FileWrite(svc_, both, "!", 1), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, both), 6);
  Close(both);
}

// Every slot that takes a record or a name fails on null, with nothing touched.
TEST_F(ServicesContractTest, NullArgumentsFail) {
  char byte = 0;
  FileDateTime when{2024, 1, 2, 3, 4, 5, 6};
  // Return conventions differ by slot: the three close calls report success as 0 and failure as
  // nonzero, while delete, set-length, the time calls and the release calls report failure as 0.
  EXPECT_NE(svc_->FileClose(svc_, nullptr), 0);
  EXPECT_EQ(svc_->FileOpen(svc_, nullptr, SVC_OPEN_READ), nullptr);
  EXPECT_EQ(svc_->FileGetLength(svc_, nullptr), SVC_FAILED);
  EXPECT_EQ(svc_->FileSetLength(svc_, nullptr, 4), 0);
  EXPECT_EQ(svc_->FileSeek(svc_, nullptr, 0, SVC_SEEK_START), SVC_FAILED);
  EXPECT_EQ(svc_->FileRead(svc_, nullptr, &byte, 1), SVC_FAILED);
  EXPECT_EQ(svc_->FileWrite(svc_, nullptr, &byte, 1), SVC_FAILED);
  EXPECT_EQ(svc_->FileCreate(svc_, nullptr), nullptr);
  EXPECT_EQ(svc_->FileDelete(svc_, nullptr), 0);
  EXPECT_EQ(svc_->FileGetTimes(svc_, nullptr, &when, nullptr, nullptr), 0);
  EXPECT_EQ(svc_->FileSetTimes(svc_, nullptr, nullptr, nullptr, &when), 0);
  EXPECT_EQ(svc_->MemRealloc(svc_, nullptr, 16), nullptr);
  EXPECT_NE(svc_->MutexClose(svc_, nullptr), 0);
  EXPECT_EQ(svc_->MutexWait(svc_, nullptr, 0), SVC_WAIT_FAILED);
  EXPECT_EQ(svc_->MutexRelease(svc_, nullptr), 0);
  EXPECT_NE(svc_->SemaphoreClose(svc_, nullptr), 0);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, nullptr, 0), SVC_WAIT_FAILED);
  EXPECT_EQ(svc_->SemaphoreRelease(svc_, nullptr), 0);

  // Second half: a valid record with a null buffer. The length still being 3 afterwards shows that
  // the refused write added nothing.
  FileRecord* file = CreateWith("n.bin", "abc");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(svc_->FileRead(svc_, file, nullptr, 1), SVC_FAILED);
  EXPECT_EQ(svc_->FileWrite(svc_, file, nullptr, 1), SVC_FAILED);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 3);
  Close(file);
}

// Follows the position step by step through a 10-byte file: 4 from the start, 4 + 3 = 7 from the
// current position, 10 - 2 = 8 from the end.
TEST_F(ServicesContractTest, SeekOriginsAndInvalidOnes) {
  FileRecord* file = CreateWith("s.bin", "0123456789");
  EXPECT_EQ(svc_->FileSeek(svc_, file, 4, SVC_SEEK_START), 4);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 3, SVC_SEEK_CURRENT), 7);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -2, SVC_SEEK_END), 8);
  // 3 is not one of the origins. The zero-offset seek from the current position that follows moves
  // nothing and so serves as a query: still 8.
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, 3), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 8);
  // Both targets lie before the start of the file (-1, and 8 - 200 = -192). A refused seek must
  // leave the position alone, so the query again gives 8.
  EXPECT_EQ(svc_->FileSeek(svc_, file, -1, SVC_SEEK_START), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, -200, SVC_SEEK_CURRENT), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 8);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 20, SVC_SEEK_START), 20);  // past the end is allowed
  char byte = 0;
  // A read from beyond the end gives 0, the same as end of file, and not SVC_FAILED.
  EXPECT_EQ(svc_->FileRead(svc_, file, &byte, 1), 0);
  Close(file);
}

TEST_F(ServicesContractTest, SetLengthKeepsThePositionEvenPastTheNewEnd) {
  FileRecord* file = CreateWith("l.bin", "0123456789");
  // CreateWith leaves the position after the bytes it wrote, here 10, and the rest of the test
  // depends on that starting point.
  ASSERT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 10);
  EXPECT_EQ(svc_->FileSetLength(svc_, file, 4), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 4);
  // The position is now 6 bytes past the new end and must not be pulled back to 4.
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 10);
  EXPECT_EQ(svc_->FileSetLength(svc_, file, 20), 1);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 20);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 10);
  char bytes[6] = {};
  ASSERT_EQ(svc_->FileSeek(svc_, file, 2, SVC_SEEK_START), 2);
  // Offsets 2 and 3 survived the cut; offsets 4 to 7 were cut off and then regained by the
  // extension, so they must read as zeros and not as the old "4567".
  EXPECT_EQ(svc_->FileRead(svc_, file, bytes, 6), 6);
  // The explicit length of 6 is needed because a string built from the literal alone would stop at
  // the first zero byte.
  EXPECT_EQ(std::string(bytes, 6), std::string("23\0\0\0\0", 6));
  Close(file);
}

TEST_F(ServicesContractTest, CreateTruncatesAnExistingFile) {
  Close(CreateWith("t.txt", "old contents"));
  // Creating over the 12 bytes of the earlier file must give length 0, with no old bytes left
  // behind.
  FileRecord* file = CreateWith("t.txt", "");
  EXPECT_EQ(svc_->FileGetLength(svc_, file), 0);
  Close(file);
  EXPECT_TRUE(std::filesystem::exists(PathOf("t.txt")));  // the record never owns the name
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("t.txt").c_str()), 1);
  // The second delete finds no such name and reports 0, so callers can tell a removed file from
  // one that was already gone.
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("t.txt").c_str()), 0);
}

// Files of 4 GiB and more are refused, never wrapped: no length, no seek there, reading stops at 4 GiB.
// The file is sparse, so it takes no disk.
TEST_F(ServicesContractTest, FilesOf4GiBAndMoreAreRefused) {
  Close(CreateWith("big.bin", ""));
  // Growing the file through the filesystem library sidesteps the table, whose own calls refuse
  // such sizes.
  std::filesystem::resize_file(PathOf("big.bin"), static_cast<uintmax_t>(SVC_POSITION_LIMIT) + 4000);
  FileRecord* file = svc_->FileOpen(svc_, NameIn("big.bin").c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_END), SVC_FAILED);
  EXPECT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_CURRENT), 0);  // not moved
  // 10 bytes before 4 GiB, in three steps of at most 2 GiB.
  ASSERT_EQ(svc_->FileSeek(svc_, file, 0x7FFFFFFF, SVC_SEEK_START), 0x7FFFFFFF);
  // Positions from 2 GiB upwards are negative as int32_t, so they are compared as unsigned:
  // 0x7FFFFFFF twice is 0xFFFFFFFE, and 8 less is 0xFFFFFFF6, which is 4 GiB - 10.
  ASSERT_EQ(static_cast<uint32_t>(svc_->FileSeek(svc_, file, 0x7FFFFFFF, SVC_SEEK_CURRENT)), 0xFFFFFFFEu);
  ASSERT_EQ(static_cast<uint32_t>(svc_->FileSeek(svc_, file, -8, SVC_SEEK_CURRENT)), 0xFFFFFFF6u);
  // The target would be 10 bytes past 4 GiB. In 32-bit arithmetic, 0xFFFFFFF6 + 20 wraps to 10, so
  // an unchecked sum would quietly land near the start of the file.
  EXPECT_EQ(svc_->FileSeek(svc_, file, 20, SVC_SEEK_CURRENT), SVC_FAILED);
  char bytes[100];
  // The buffer takes 100 bytes and the file has 4010 left, yet only the 10 below the limit are
  // delivered.
  EXPECT_EQ(svc_->FileRead(svc_, file, bytes, sizeof bytes), 10);
  // At the limit with data still ahead the read fails. A 0 here would look like end of file, and a
  // caller copying the file would take a truncated copy for a complete one.
  EXPECT_EQ(svc_->FileRead(svc_, file, bytes, sizeof bytes), SVC_FAILED);
  Close(file);
  // The boundary case: the last byte sits at offset 0xFFFFFFFF, which fits 32 bits, but the length
  // itself needs a 33rd.
  std::filesystem::resize_file(PathOf("big.bin"), static_cast<uintmax_t>(SVC_POSITION_LIMIT));
  file = svc_->FileOpen(svc_, NameIn("big.bin").c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(svc_->FileGetLength(svc_, file), SVC_FAILED);  // exactly 4 GiB has no 32-bit length either
  Close(file);
  EXPECT_EQ(svc_->FileDelete(svc_, NameIn("big.bin").c_str()), 1);
}

// A private file reaches the directory only once more than a buffer's worth was written.
TEST_F(ServicesContractTest, TemporaryFileWithoutBufferGoesAwayOnClose) {
  // With no name buffer the file's name is given to nobody, which is why it can stay in memory and
  // vanish on close.
  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  const std::string bytes(SVC_TEMP_BUFFER_SIZE, 'a');
  // Fills the buffer exactly. The directory must still be empty after this, so the hand-over
  // happens on overflow and not on becoming full.
  EXPECT_EQ(svc_->FileWrite(svc_, file, bytes.data(), static_cast<uint32_t>(bytes.size())),
            static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(svc_->FileGetLength(svc_, file), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(dir_.Entries().empty());
  EXPECT_EQ(svc_->FileWrite(svc_, file, "bc", 2), 2);
  const std::vector<std::string> names = SpillFilesIn(dir_.Path());
  ASSERT_EQ(names.size(), 1u);
  // Only the full buffer went to disk. The two new bytes are still in memory, yet the record's
  // length and contents must include them.
  EXPECT_EQ(std::filesystem::file_size(PathOf(names[0].c_str())), bytes.size());
  // The length is now the buffer size + 2, so 3 back from the end is the buffer size - 1. The read
  // takes "a" from the disk file and "bc" from the buffer, joining both sources in one call.
  EXPECT_EQ(svc_->FileSeek(svc_, file, -3, SVC_SEEK_END), static_cast<int32_t>(bytes.size()) - 1);
  char back[3] = {};
  EXPECT_EQ(svc_->FileRead(svc_, file, back, 3), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  Close(file);
  EXPECT_TRUE(dir_.Entries().empty());
}

// Through the hand-overs (the buffer's growth, flushes a buffer-full at a time, a write inside the data,
// a cut and an extension), a private file reads back what a plain file would hold.
TEST_F(ServicesContractTest, PrivateFileReadsBackLikeAPlainFile) {
  FileRecord* file = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(file, nullptr);
  // The expected contents, changed by hand in step with each operation on the file; any new
  // operation in this test needs its matching change here.
  std::vector<uint8_t> model;
  // Writes at the current position while the model grows at its end, so the position must be at
  // the end of the file before each call. The seed shifts the byte pattern, so blocks of different
  // rounds do not look alike.
  auto append = [&](size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    ASSERT_EQ(svc_->FileWrite(svc_, file, bytes.data(), static_cast<uint32_t>(count)), static_cast<int32_t>(count));
    model.insert(model.end(), bytes.begin(), bytes.end());
  };
  auto expectContents = [&] {
    // Ten bytes more than the model are requested, so a file that is too long shows up as a larger
    // count and not as a silent match.
    std::vector<uint8_t> back(model.size() + 10, 0xEE);
    ASSERT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_START), 0);
    ASSERT_EQ(svc_->FileRead(svc_, file, back.data(), static_cast<uint32_t>(back.size())),
              static_cast<int32_t>(model.size()));
    back.resize(model.size());
    EXPECT_TRUE(back == model);
  };
  // Twelve blocks from 30000 to 41000 bytes, 426000 in all, with sizes that vary so that block
  // ends fall at different places in the buffer.
  for (uint8_t round = 0; round < 12; ++round) append(30000 + round * 1000, round);  // past both buffers
  EXPECT_EQ(SpillFilesIn(dir_.Path()).size(), 1u);
  expectContents();
  // Reads across the kernel's end and the buffered tail, a byte either side.
  const int32_t length = svc_->FileGetLength(svc_, file);
  // Starting one byte before SVC_TEMP_BUFFER_SIZE makes the 3-byte read straddle that offset;
  // length - 3 covers the very last bytes.
  for (int32_t at : {0, 1, int32_t{SVC_TEMP_BUFFER_SIZE} - 1, int32_t{SVC_TEMP_BUFFER_SIZE}, length - 3}) {
    uint8_t three[3] = {};
    ASSERT_EQ(svc_->FileSeek(svc_, file, at, SVC_SEEK_START), at);
    ASSERT_EQ(svc_->FileRead(svc_, file, three, 3), 3);
    EXPECT_EQ(std::memcmp(three, model.data() + at, 3), 0) << at;
  }
  ASSERT_EQ(svc_->FileSeek(svc_, file, 1000, SVC_SEEK_START), 1000);
  // An overwrite in the middle must replace 6 bytes without extending the file, so the seek to the
  // end below still returns the old length. That seek also puts the position back where append
  // needs it.
  ASSERT_EQ(svc_->FileWrite(svc_, file, "inside", 6), 6);
  std::memcpy(model.data() + 1000, "inside", 6);
  ASSERT_EQ(svc_->FileSeek(svc_, file, 0, SVC_SEEK_END), length);
  append(5000, 99);
  expectContents();
  // Cut, then extend: bytes 70000 to 79999 held data before the cut and must come back as zeros,
  // whether they were on disk or in memory.
  ASSERT_EQ(svc_->FileSetLength(svc_, file, 70000), 1);
  model.resize(70000);
  ASSERT_EQ(svc_->FileSetLength(svc_, file, 80000), 1);
  model.resize(80000, 0);
  expectContents();
  Close(file);
  EXPECT_TRUE(dir_.Entries().empty());
}

// The kernel's file is made at the first hand-over; when that fails, the call that needed it fails,
// nothing is lost, and a later hand-over tries again. Platform fact: POSIX also checks at FileCreateTemp
// that the directory takes files, Win32 learns it at the hand-over.
TEST_F(ServicesContractTest, AFailedCreationFailsTheCallThatNeededIt) {
  const std::filesystem::path spill = PathOf("spill");
  std::filesystem::create_directory(spill);
  {
    // The temporary directory is spill for the creation only.
    FileRecord* file = nullptr;
#if defined(_WIN32)
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", spill.wstring().c_str()));
    file = svc_->FileCreateTemp(svc_, nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", std::filesystem::path(dir_.Path()).wstring().c_str()));
#else
    ::setenv("TMPDIR", spill.c_str(), 1);
    file = svc_->FileCreateTemp(svc_, nullptr);
    ::setenv("TMPDIR", dir_.Path().c_str(), 1);
#endif
    ASSERT_NE(file, nullptr);
    // The throwing overload of remove refuses a directory that is not empty, so this line also
    // proves that creation left nothing in spill.
    std::filesystem::remove(spill);  // nothing was made there yet
    const std::string bytes(SVC_TEMP_BUFFER_SIZE, 'q');
    // Succeeds although the directory is gone, because exactly one buffer's worth still fits in
    // memory.
    EXPECT_EQ(svc_->FileWrite(svc_, file, bytes.data(), static_cast<uint32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    // One byte more needs the kernel's file, which cannot be made without the directory. The
    // length check after it shows the failed byte was not counted and the buffered ones were kept.
    EXPECT_EQ(svc_->FileWrite(svc_, file, "r", 1), SVC_FAILED);
    EXPECT_EQ(svc_->FileGetLength(svc_, file), static_cast<int32_t>(bytes.size()));
    std::filesystem::create_directory(spill);
    // The same call on the same record succeeds once the directory is back, so a failure does not
    // spoil the record.
    EXPECT_EQ(svc_->FileWrite(svc_, file, "r", 1), 1);
    // The file appears in spill although the environment has pointed at dir_ since before the
    // first write: the directory is settled when the record is created, not at the hand-over.
    EXPECT_EQ(SpillFilesIn(spill.string()).size(), 1u);
    // The length is the buffer size + 1, so this lands on the last "q"; reading "qr" shows the
    // retried byte directly follows the kept ones.
    ASSERT_EQ(svc_->FileSeek(svc_, file, -2, SVC_SEEK_END), static_cast<int32_t>(bytes.size()) - 1);
    char back[2] = {};
    EXPECT_EQ(svc_->FileRead(svc_, file, back, 2), 2);
    EXPECT_EQ(std::string(back, 2), "qr");
    Close(file);
  }
  EXPECT_TRUE(std::filesystem::is_empty(spill));
  std::filesystem::remove(spill);
}

// Two ways to ask for a named temporary file, held to the same rules: the caller receives the
// name, the file outlives its record, and removing it is the caller's job.
TEST_F(ServicesContractTest, TemporaryFileWithBufferSurvivesClose) {
  for (bool viaCreate : {false, true}) {
    SCOPED_TRACE(viaCreate ? "FileCreate with an empty buffer" : "FileCreateTemp with a buffer");
    // Declared inside the loop so that each round starts zeroed; otherwise the name written by the
    // first round would be passed to FileCreate in the second.
    wchar_t name[SVC_NAME_CAPACITY] = {};
    FileRecord* file = viaCreate ? svc_->FileCreate(svc_, name) : svc_->FileCreateTemp(svc_, name);
    ASSERT_NE(file, nullptr);
    const std::filesystem::path path(name);
    // Compares the directories themselves and not their spelling, so a different form of the same
    // path still matches.
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), dir_.Path())) << path;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(path.filename().string().rfind("sos", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(path));  // a name given out names a file at once
    EXPECT_EQ(svc_->FileWrite(svc_, file, "kept", 4), 4);
    Close(file);
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
    EXPECT_EQ(svc_->FileDelete(svc_, name), 1);
  }
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(ServicesContractTest, MemAllocFillRule) {
  struct Case {
    int32_t Fill;
    int Expected;  // -1: contents unspecified
  };
  // Values 0 to 255 fill the block with that byte. 256 lies just outside the range, and although
  // its low byte is 0, callers may not count on zeroed memory.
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
  // A zero-size request still returns a pointer that can be freed, so null always means failure to
  // a caller.
  void* empty = svc_->MemAlloc(svc_, 0, MEM_FILL_ZERO);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(svc_->MemFree(svc_, empty), 0);
}

TEST_F(ServicesContractTest, MemReallocKeepsTheContents) {
  auto* block = static_cast<uint8_t*>(svc_->MemAlloc(svc_, 64, 0x5A));
  ASSERT_NE(block, nullptr);
  // A neighbour makes growing in place unlikely; the contents must come along either way.
  void* neighbour = svc_->MemAlloc(svc_, 64, MEM_FILL_NONE);
  // Grows from 64 bytes to 1 MiB. Only the first 64 have known contents afterwards, and the old
  // pointer must not be used again.
  auto* grown = static_cast<uint8_t*>(svc_->MemRealloc(svc_, block, 1 << 20));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], 0x5A) << i;
  // Shrinking keeps the first 16 bytes; whichever pointer comes back is the one to free.
  auto* shrunk = static_cast<uint8_t*>(svc_->MemRealloc(svc_, grown, 16));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(shrunk[i], 0x5A) << i;
  EXPECT_EQ(svc_->MemFree(svc_, shrunk), 0);
  EXPECT_EQ(svc_->MemFree(svc_, neighbour), 0);
}

// Compares all the fields in one go as raw bytes. The unary plus in the message promotes the small
// fields to int, so they print as numbers and not as characters.
void ExpectSame(const FileDateTime& expected, const FileDateTime& actual) {
  EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0)
      << actual.Year << "-" << +actual.Month << "-" << +actual.Day << " " << +actual.Hour << ":" << +actual.Minute
      << ":" << +actual.Second << "." << +actual.Hundredths;
}

// Times round-trip through local calendar fields with their hundredths, a private file included.
TEST_F(ServicesContractTest, FileTimesRoundTrip) {
  Close(CreateWith("times.txt", "x"));
  const std::wstring name = NameIn("times.txt");
  const FileDateTime write{2031, 12, 31, 23, 59, 58, 7};
  const FileDateTime access{1999, 2, 28, 0, 0, 1, 99};
  // Times are set by name but read through an open record. Creation is passed as null because not
  // every platform can set it.
  ASSERT_EQ(svc_->FileSetTimes(svc_, name.c_str(), nullptr, &access, &write), 1);
  FileRecord* file = svc_->FileOpen(svc_, name.c_str(), SVC_OPEN_READ);
  ASSERT_NE(file, nullptr);
  FileDateTime gotCreation{}, gotAccess{}, gotWrite{};
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, &gotCreation, &gotAccess, &gotWrite), 1);
  ExpectSame(write, gotWrite);
  ExpectSame(access, gotAccess);
  // The creation time cannot be chosen here, so only a plausible year is checked.
  EXPECT_GE(gotCreation.Year, 2024);
  EXPECT_EQ(svc_->FileGetTimes(svc_, file, nullptr, nullptr, nullptr), 1);
  // Only the given time changes.
  ASSERT_EQ(svc_->FileSetTimes(svc_, name.c_str(), nullptr, nullptr, &access), 1);
  // The record was opened before this change and still reports it, so times are fetched on each
  // call and not remembered from the open.
  ASSERT_EQ(svc_->FileGetTimes(svc_, file, nullptr, &gotAccess, &gotWrite), 1);
  ExpectSame(access, gotWrite);
  ExpectSame(access, gotAccess);
  Close(file);

  // A private file's times are its kernel file's: asking makes that file.
  FileRecord* temp = svc_->FileCreateTemp(svc_, nullptr);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(svc_->FileWrite(svc_, temp, "abc", 3), 3);
  // Three bytes would normally stay in memory; this call forces the hand-over early. The checks
  // below confirm that the file now exists and that the data survived the move.
  EXPECT_EQ(svc_->FileGetTimes(svc_, temp, nullptr, nullptr, &gotWrite), 1);
  EXPECT_GE(gotWrite.Year, 2024);
  EXPECT_EQ(SpillFilesIn(dir_.Path()).size(), 1u);
  char back[3] = {};
  ASSERT_EQ(svc_->FileSeek(svc_, temp, 0, SVC_SEEK_START), 0);
  EXPECT_EQ(svc_->FileRead(svc_, temp, back, 3), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  Close(temp);
  EXPECT_TRUE(SpillFilesIn(dir_.Path()).empty());
}

TEST_F(ServicesContractTest, FileSetTimesRefusesWhatItCannotDo) {
  Close(CreateWith("t.txt", ""));
  const std::wstring name = NameIn("t.txt");
  const FileDateTime good{2024, 1, 2, 3, 4, 5, 6};
  // Each entry breaks a single field: 29 February in a common year, month 13, 31 April, hour 24,
  // minute 60, hundredth 100. They must be refused and not carried over, as 29 February 2023 would
  // be if it became 1 March.
  const FileDateTime bad[] = {
      {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 0, 100},
  };
  for (const FileDateTime& when : bad) {
    SCOPED_TRACE(testing::Message() << when.Year << "-" << +when.Month << "-" << +when.Day);
    EXPECT_EQ(svc_->FileSetTimes(svc_, name.c_str(), nullptr, nullptr, &when), 0);
  }
  // Platform fact: Windows keeps a settable creation time, Linux none (refused, not silently ignored).
  EXPECT_EQ(svc_->FileSetTimes(svc_, name.c_str(), &good, nullptr, nullptr), kWindows ? 1 : 0);
  EXPECT_EQ(svc_->FileSetTimes(svc_, NameIn("missing").c_str(), nullptr, nullptr, &good), 0);
  // The same value succeeds on the existing file, so the refusal for the missing name was not
  // caused by the date.
  EXPECT_EQ(svc_->FileSetTimes(svc_, name.c_str(), nullptr, nullptr, &good), 1);
}

TEST_F(ServicesContractTest, MutexWaitResults) {
  SyncRecord* mutex = svc_->MutexCreate(svc_);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(svc_->MutexWait(svc_, mutex, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->MutexWait(svc_, mutex, SVC_WAIT_FOREVER), SVC_WAIT_SIGNALLED);  // the owner re-enters
  uint32_t other = 99;
  // The wait has to come from another thread, since the owner would simply re-enter. Joining at
  // once makes it valid to read the result without further locking.
  std::thread([&] { other = svc_->MutexWait(svc_, mutex, 30); }).join();
  EXPECT_EQ(other, SVC_WAIT_TIMEOUT);
  std::thread([&] { other = svc_->MutexRelease(svc_, mutex); }).join();
  EXPECT_EQ(other, 0u);  // not the owner
  // Two waits succeeded, so two releases are owed; only the third finds the mutex unowned.
  EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);
  EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);
  EXPECT_EQ(svc_->MutexRelease(svc_, mutex), 0);  // no longer owned
  EXPECT_EQ(svc_->MutexClose(svc_, mutex), 0);
}

TEST_F(ServicesContractTest, MutexLeftByAnEndedThreadIsAbandoned) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow a robust mutex to its next owner";
#endif
  SyncRecord* mutex = svc_->MutexCreate(svc_);
  ASSERT_NE(mutex, nullptr);
  // Each timeout must report the abandonment, including the endless one, which would hang if the
  // ended owner still counted. The u suffixes give the list a single element type, as its
  // deduction requires.
  for (uint32_t timeout : {SVC_WAIT_FOREVER, 0u, 1000u}) {
    SCOPED_TRACE(timeout);
    uint32_t other = 99;
    std::thread([&] { other = svc_->MutexWait(svc_, mutex, 0); }).join();  // ends holding it
    EXPECT_EQ(other, SVC_WAIT_SIGNALLED);
    EXPECT_EQ(svc_->MutexWait(svc_, mutex, timeout), SVC_WAIT_ABANDONED);
    EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);  // the abandoned wait made this thread the owner
    EXPECT_EQ(svc_->MutexRelease(svc_, mutex), 0);  // once, whatever depth the ended owner had
    // Abandonment is reported once: after a normal release the next wait is an ordinary one again.
    EXPECT_EQ(svc_->MutexWait(svc_, mutex, 0), SVC_WAIT_SIGNALLED);
    EXPECT_NE(svc_->MutexRelease(svc_, mutex), 0);
  }
  EXPECT_EQ(svc_->MutexClose(svc_, mutex), 0);
}

TEST_F(ServicesContractTest, SemaphoreCountsAndWaits) {
  // The refused combinations: an initial count above the maximum, a negative initial count, and a
  // maximum of zero.
  EXPECT_EQ(svc_->SemaphoreCreate(svc_, 3, 2), nullptr);
  EXPECT_EQ(svc_->SemaphoreCreate(svc_, -1, 2), nullptr);
  EXPECT_EQ(svc_->SemaphoreCreate(svc_, 0, 0), nullptr);
  SyncRecord* semaphore = svc_->SemaphoreCreate(svc_, 1, 2);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_TIMEOUT);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 40), SVC_WAIT_TIMEOUT);
  // A timed wait may last longer than asked but must not end early; the steady clock keeps changes
  // to the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(40));
  EXPECT_NE(svc_->SemaphoreRelease(svc_, semaphore), 0);
  EXPECT_NE(svc_->SemaphoreRelease(svc_, semaphore), 0);
  // The count went from 0 to 2, its maximum. The refused release must not alter it, so exactly two
  // waits succeed next, which also brings it back to 0 for the blocking test.
  EXPECT_EQ(svc_->SemaphoreRelease(svc_, semaphore), 0);  // beyond the maximum
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_SIGNALLED);
  EXPECT_EQ(svc_->SemaphoreWait(svc_, semaphore, 0), SVC_WAIT_SIGNALLED);
  // A waiter without limit wakes when another thread releases.
  uint32_t woke = 99;
  std::thread waiter([&] { woke = svc_->SemaphoreWait(svc_, semaphore, SVC_WAIT_FOREVER); });
  // The pause only makes it likely that the waiter is already blocked. If it is late, the release
  // is kept in the count and the wait still succeeds, so the result does not depend on timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(svc_->SemaphoreRelease(svc_, semaphore), 0);
  waiter.join();
  EXPECT_EQ(woke, SVC_WAIT_SIGNALLED);
  // Comes after the join because the waiter uses the record until its wait returns.
  EXPECT_EQ(svc_->SemaphoreClose(svc_, semaphore), 0);
}

}  // namespace
}  // namespace zema::test
