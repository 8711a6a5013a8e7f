// The private temporary file (FileCreateTemp without a name buffer) holds its newest bytes back in the
// record, and its kernel file is made only when bytes first leave memory. Whatever mix of writes, seeks,
// reads and length changes it sees, and whichever flush (or creation) the kernel refuses, it must read
// back exactly like a plain file would.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "faults/faulty_services.h"
#include "services/buffered_temp_file.h"
#include "services/system_services.h"

namespace zema::test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBuffer = SVC_TEMP_BUFFER_SIZE;

// Runs fn while this process may write files no longer than limit bytes: the kernel refuses writes past
// it (EFBIG, SIGXFSZ ignored) and cuts the one that crosses it short. The limit holds only during fn, so
// that no test output can fall foul of it.
template <typename Fn>
auto WithFileSizeLimit(int64_t limit, Fn fn) {
  rlimit saved{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(limit);
  const bool set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  const auto result = fn();
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(::sigaction(SIGXFSZ, &previous, nullptr), 0);
  EXPECT_TRUE(set);
  return result;
}

class ServicesPrivateTempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = svc_->FileCreateTemp(svc_, nullptr);
    ASSERT_NE(file_, nullptr);
    EXPECT_TRUE(dir_.Entries().empty());  // nothing has left memory yet
  }
  void TearDown() override {
    if (file_ != nullptr) {
      EXPECT_EQ(svc_->FileClose(svc_, file_), 0);
    }
    EXPECT_TRUE(dir_.Entries().empty());
  }

  // The kernel's file in dir, if there is one: its size and mode bits, else -1 and 0.
  static std::pair<int64_t, uint32_t> KernelFileIn(const std::string& dir) {
    const std::vector<std::string> names = SpillFilesIn(dir);
    EXPECT_LE(names.size(), 1u);
    struct stat info {};
    if (names.empty() || ::stat((dir + "/" + names[0]).c_str(), &info) != 0) return {-1, 0};
    return {info.st_size, info.st_mode & 0777};
  }
  // Replaces file_ with a fresh private file made while TMPDIR names dir; TMPDIR names dir_ again after.
  void Recreate(const std::string& dir) {
    if (file_ != nullptr) {
      EXPECT_EQ(svc_->FileClose(svc_, file_), 0);
    }
    ::setenv("TMPDIR", dir.c_str(), 1);
    file_ = svc_->FileCreateTemp(svc_, nullptr);
    ::setenv("TMPDIR", dir_.Path().c_str(), 1);
    ASSERT_NE(file_, nullptr);
  }
  // How long the kernel's file is (the part the record has handed over); 0 before it exists.
  int64_t KernelSize() const { return std::max<int64_t>(KernelFileIn(dir_.Path()).first, 0); }
  int32_t Write(const Bytes& bytes) {
    return svc_->FileWrite(svc_, file_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  int32_t Position() { return svc_->FileSeek(svc_, file_, 0, SVC_SEEK_CURRENT); }
  // The whole file through the slots; the position is put back afterwards.
  Bytes Contents() {
    const int32_t position = Position();
    const int32_t length = svc_->FileGetLength(svc_, file_);
    Bytes all(static_cast<size_t>(std::max(length, 0)));
    EXPECT_EQ(svc_->FileSeek(svc_, file_, 0, SVC_SEEK_START), 0);
    EXPECT_EQ(svc_->FileRead(svc_, file_, all.data(), static_cast<uint32_t>(all.size())), length);
    EXPECT_EQ(svc_->FileSeek(svc_, file_, position, SVC_SEEK_START), position);
    return all;
  }

  ScopedTempDir dir_;
  const SystemServices* svc_ = GetSystemServices();
  FileRecord* file_ = nullptr;
};

// A plain file's behaviour: the bytes and a position.
struct Model {
  Bytes Data;
  int64_t Position = 0;

  void Write(const Bytes& bytes, size_t count) {
    const size_t end = static_cast<size_t>(Position) + count;
    if (Data.size() < end) Data.resize(end, 0);
    std::copy_n(bytes.begin(), count, Data.begin() + Position);
    Position = static_cast<int64_t>(end);
  }
};

Bytes RandomBytes(std::mt19937& rng, size_t count) {
  Bytes bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Mostly appends of the sizes a spool writes, now and then one larger than any buffer.
size_t WriteSize(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: return 70000 + rng() % 70000;
    case 1:
    case 2: return 1 + rng() % 3000;
    default: return 1 + rng() % 64;
  }
}

TEST_F(ServicesPrivateTempFileTest, MatchesAPlainFileThroughRandomOperationsAndRefusedFlushes) {
  std::mt19937 rng(20261222);
  Model model;
  uint32_t refusedAppends = 0;
  bool limited = false;
  int64_t limit = 0;
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step << (limited ? " (limited)" : ""));
    if (step % 250 == 0) {
      // Every other stretch the kernel refuses to grow the file much beyond what it has now.
      limited = !limited && step > 0;
      limit = KernelSize() + static_cast<int64_t>(rng() % (3 * kBuffer));
    }
    // Runs one slot call under the current limit, if any.
    auto call = [&](auto fn) { return limited ? WithFileSizeLimit(limit, fn) : fn(); };
    const int64_t size = static_cast<int64_t>(model.Data.size());
    const uint32_t op = rng() % 100;
    if (op < 50 && size > (1 << 20)) {  // the file stays within some 16 buffers
      const auto length = static_cast<uint32_t>(rng() % (1 << 16));
      ASSERT_EQ(svc_->FileSetLength(svc_, file_, length), 1);
      model.Data.resize(length);
    } else if (op < 40) {  // append
      ASSERT_EQ(svc_->FileSeek(svc_, file_, 0, SVC_SEEK_END), size);
      model.Position = size;
      const Bytes bytes = RandomBytes(rng, WriteSize(rng));
      const int32_t put = call([&] { return Write(bytes); });
      if (put == SVC_FAILED && limited) {
        ++refusedAppends;  // nothing of it was taken, and nothing before it lost
        ASSERT_EQ(Position(), size);
      } else {
        ASSERT_EQ(put, static_cast<int32_t>(bytes.size()));
        model.Write(bytes, bytes.size());
      }
    } else if (op < 50) {  // a write inside the data or past its end
      const int64_t at = static_cast<int64_t>(rng() % (size + 100));
      ASSERT_EQ(svc_->FileSeek(svc_, file_, static_cast<int32_t>(at), SVC_SEEK_START), at);
      model.Position = at;
      const Bytes bytes = RandomBytes(rng, WriteSize(rng));
      const int32_t put = call([&] { return Write(bytes); });
      if (put == SVC_FAILED && limited) {
        // As with any file: the bytes that made it stay, and the position follows them.
        const int64_t made = Position() - at;
        ASSERT_GE(made, 0);
        ASSERT_LT(made, static_cast<int64_t>(bytes.size()));
        if (made > 0) model.Write(bytes, static_cast<size_t>(made));
      } else {
        ASSERT_EQ(put, static_cast<int32_t>(bytes.size()));
        model.Write(bytes, bytes.size());
      }
    } else if (op < 70) {  // seeks, the invalid ones included
      const uint32_t origin = rng() % 3;
      const int64_t base = origin == SVC_SEEK_START ? 0 : origin == SVC_SEEK_CURRENT ? model.Position : size;
      const int64_t target = static_cast<int64_t>(rng() % (size + 200)) - 50;
      const int32_t got = svc_->FileSeek(svc_, file_, static_cast<int32_t>(target - base), origin);
      if (target < 0) {
        ASSERT_EQ(got, SVC_FAILED);
      } else {
        ASSERT_EQ(got, target);
        model.Position = target;
      }
    } else if (op < 90) {  // reads, across the buffered tail and beyond the end
      uint32_t count = static_cast<uint32_t>(rng() % 2 == 0 ? rng() % 2100 : rng() % 150000);
      const int64_t handOver = KernelSize() - static_cast<int64_t>(rng() % 3);
      if (op < 75 && handOver >= 0 && handOver <= size) {  // a few bytes either side of the kernel's end
        ASSERT_EQ(svc_->FileSeek(svc_, file_, static_cast<int32_t>(handOver), SVC_SEEK_START), handOver);
        model.Position = handOver;
        count = 1 + rng() % 4;
      }
      Bytes back(count, 0xEE);
      const int32_t got = call([&] { return svc_->FileRead(svc_, file_, back.data(), count); });
      const int64_t expected = std::clamp<int64_t>(size - model.Position, 0, count);
      ASSERT_EQ(got, expected);
      ASSERT_TRUE(std::equal(back.begin(), back.begin() + expected, model.Data.begin() + model.Position));
      model.Position += expected;
    } else if (op < 95) {
      ASSERT_EQ(svc_->FileGetLength(svc_, file_), size);
    } else {  // cuts and extensions; the position stays, even past the new end
      const auto length = static_cast<uint32_t>(rng() % (size + 3000));
      const int32_t set = call([&] { return svc_->FileSetLength(svc_, file_, length); });
      if (set == 0 && limited) continue;
      ASSERT_EQ(set, 1);
      model.Data.resize(length, 0);
    }
  }
  EXPECT_GT(refusedAppends, 0u);
  EXPECT_EQ(Contents(), model.Data);
  EXPECT_EQ(Position(), model.Position);
}

// A write that needs a flush the kernel refuses takes nothing: the length, the position and the bytes stay
// as they were, bytes the refused flush did hand over never show (an extension reads zeros there), and
// the file works on as soon as the kernel takes bytes again.
TEST_F(ServicesPrivateTempFileTest, RefusedWriteTakesNothing) {
  struct Case {
    const char* Name;
    uint32_t Held;    // written first, all of it still in the buffer
    int64_t Limit;    // the kernel's file may grow to this during the refused write
    uint32_t Count;   // the refused write
  };
  const Case cases[] = {
      {"full buffer, nothing handed over", kBuffer, 0, 10},
      {"flush cut short past the old end", 100, 30000, 70000},
      {"one flush through, the next refused", 100, kBuffer + 30000, 2 * kBuffer + 5000},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(svc_->FileSetLength(svc_, file_, 0), 1);
    ASSERT_EQ(svc_->FileSeek(svc_, file_, 0, SVC_SEEK_START), 0);
    Bytes expected = RandomBytes(rng, c.Held);
    ASSERT_EQ(Write(expected), static_cast<int32_t>(c.Held));
    const Bytes refused = RandomBytes(rng, c.Count);
    EXPECT_EQ(WithFileSizeLimit(c.Limit, [&] { return Write(refused); }), SVC_FAILED);
    EXPECT_EQ(Position(), static_cast<int32_t>(c.Held));
    EXPECT_EQ(svc_->FileGetLength(svc_, file_), static_cast<int32_t>(c.Held));
    EXPECT_EQ(Contents(), expected);

    ASSERT_EQ(svc_->FileSetLength(svc_, file_, c.Held + 50000), 1);
    expected.resize(c.Held + 50000, 0);
    EXPECT_EQ(Contents(), expected);
    const Bytes more = RandomBytes(rng, 5000);
    ASSERT_EQ(svc_->FileSeek(svc_, file_, 0, SVC_SEEK_END), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(Write(more), 5000);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(Contents(), expected);
  }
}

// Length changes flush first: refused with the bytes kept. Closing with bytes still held back (and the
// kernel refusing any) releases everything.
TEST_F(ServicesPrivateTempFileTest, RefusedSetLengthKeepsTheBytesAndCloseStillRemovesTheFile) {
  std::mt19937 rng(11);
  const Bytes held = RandomBytes(rng, 3000);
  ASSERT_EQ(Write(held), 3000);
  EXPECT_EQ(WithFileSizeLimit(0, [&] { return svc_->FileSetLength(svc_, file_, 10); }), 0);
  EXPECT_EQ(Contents(), held);
  ASSERT_EQ(Write(held), 3000);
  const int32_t closed = WithFileSizeLimit(0, [&] { return svc_->FileClose(svc_, file_); });
  file_ = nullptr;
  EXPECT_EQ(closed, 0);
}

// Spool-sized appends up to exactly a buffer-full never reach the directory, whatever else the file is
// asked, and closing such a file has nothing to delete.
TEST_F(ServicesPrivateTempFileTest, AFileWithinTheBufferNeverReachesTheDirectory) {
  std::mt19937 rng(3);
  Bytes data;
  while (data.size() < kBuffer) {
    const Bytes piece = RandomBytes(rng, std::min<size_t>(1 + rng() % 3000, kBuffer - data.size()));
    ASSERT_EQ(Write(piece), static_cast<int32_t>(piece.size()));
    data.insert(data.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(Contents(), data);
  EXPECT_EQ(svc_->FileSeek(svc_, file_, 100, SVC_SEEK_END), static_cast<int32_t>(kBuffer) + 100);
  uint8_t byte = 0;
  EXPECT_EQ(svc_->FileRead(svc_, file_, &byte, 1), 0);
  EXPECT_TRUE(dir_.Entries().empty());
  EXPECT_EQ(svc_->FileClose(svc_, file_), 0);
  file_ = nullptr;
}

// Files that outgrow the room in their record get a larger buffer, at the same time or one after
// another (one buffer is kept back when a file closes): each keeps exactly its own bytes, and none of
// them reaches the directory.
TEST_F(ServicesPrivateTempFileTest, GrownBuffersHoldEachFilesOwnBytes) {
  std::mt19937 rng(11);
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    FileRecord* files[3];
    Bytes data[3];
    for (auto& file : files) {
      file = svc_->FileCreateTemp(svc_, nullptr);
      ASSERT_NE(file, nullptr);
    }
    // Interleaved appends, past the first room and up to the whole buffer for the last file.
    const size_t sizes[3] = {SVC_TEMP_BUFFER_FIRST + 1, 3 * SVC_TEMP_BUFFER_FIRST / 2 + turn, kBuffer};
    for (bool more = true; more;) {
      more = false;
      for (int f = 0; f < 3; ++f) {
        if (data[f].size() == sizes[f]) continue;
        const Bytes piece = RandomBytes(rng, std::min<size_t>(1 + rng() % 5000, sizes[f] - data[f].size()));
        ASSERT_EQ(svc_->FileWrite(svc_, files[f], piece.data(), static_cast<uint32_t>(piece.size())),
                  static_cast<int32_t>(piece.size()));
        data[f].insert(data[f].end(), piece.begin(), piece.end());
        more = true;
      }
    }
    for (int f = 0; f < 3; ++f) {
      Bytes back(data[f].size());
      ASSERT_EQ(svc_->FileSeek(svc_, files[f], 0, SVC_SEEK_START), 0);
      ASSERT_EQ(svc_->FileRead(svc_, files[f], back.data(), static_cast<uint32_t>(back.size())),
                static_cast<int32_t>(back.size()));
      EXPECT_EQ(back, data[f]) << "file " << f;
    }
    EXPECT_TRUE(dir_.Entries().empty());
    for (FileRecord* file : files) EXPECT_EQ(svc_->FileClose(svc_, file), 0);
  }
}

// Closed files' records are kept for the next files: a file that comes after one that reached the
// kernel starts empty, with no kernel file and no name of its own until it needs one.
TEST_F(ServicesPrivateTempFileTest, TheNextFileStartsAfreshInAKeptRecord) {
  std::mt19937 rng(5);
  const Bytes big = RandomBytes(rng, kBuffer + 1000);
  ASSERT_EQ(Write(big), static_cast<int32_t>(big.size()));
  ASSERT_EQ(SpillFilesIn(dir_.Path()).size(), 1u);
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    Recreate(dir_.Path());
    EXPECT_TRUE(dir_.Entries().empty());
    EXPECT_EQ(svc_->FileGetLength(svc_, file_), 0);
    EXPECT_EQ(Position(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(svc_->FileRead(svc_, file_, &byte, 1), 0);
    const Bytes small = RandomBytes(rng, 100 + turn);
    ASSERT_EQ(Write(small), static_cast<int32_t>(small.size()));
    EXPECT_EQ(Contents(), small);
    EXPECT_TRUE(dir_.Entries().empty());
  }
}

// Whichever call first needs the kernel makes the file: in the directory of the FileCreateTemp call
// (TMPDIR has moved since), with mode 0600, holding what the call handed over.
TEST_F(ServicesPrivateTempFileTest, TheKernelFileAppearsAtTheFirstHandOver) {
  const std::string elsewhere = dir_.Path() + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  const struct {
    const char* Name;
    uint32_t Held;                   // written first, all of it kept in memory
    std::function<bool()> HandOver;  // the call that needs the kernel
    int64_t Size;                    // the kernel's file afterwards
  } cases[] = {
      {"an append past the buffer", kBuffer, [&] { return Write(Bytes(1, 7)) == 1; }, kBuffer},
      {"a length change", 100, [&] { return svc_->FileSetLength(svc_, file_, 40) == 1; }, 40},
      {"a length change of an empty file", 0, [&] { return svc_->FileSetLength(svc_, file_, 0) == 1; }, 0},
      {"a write inside the data",
       100,
       [&] { return svc_->FileSeek(svc_, file_, 10, SVC_SEEK_START) == 10 && Write(Bytes(5, 7)) == 5; },
       100},
      {"a query of its times", 100,
       [&] {
         FileDateTime written{};
         return svc_->FileGetTimes(svc_, file_, nullptr, nullptr, &written) == 1;
       },
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recreate(dir_.Path());
    ASSERT_EQ(Write(Bytes(c.Held, 1)), static_cast<int32_t>(c.Held));
    EXPECT_EQ(KernelFileIn(dir_.Path()).first, -1);
    ::setenv("TMPDIR", elsewhere.c_str(), 1);
    EXPECT_TRUE(c.HandOver());
    ::setenv("TMPDIR", dir_.Path().c_str(), 1);
    EXPECT_EQ(KernelFileIn(dir_.Path()), std::make_pair(c.Size, 0600u));
    EXPECT_TRUE(SpillFilesIn(elsewhere).empty());
  }
  ASSERT_EQ(svc_->FileClose(svc_, file_), 0);
  file_ = nullptr;
  EXPECT_TRUE(SpillFilesIn(dir_.Path()).empty());
  EXPECT_EQ(::rmdir(elsewhere.c_str()), 0);
}

// Taking the directory away after FileCreateTemp goes unnoticed while the data fits the buffer (no call
// needs the kernel). Every call that must then create the file fails as a refused flush does, changing
// nothing; once the directory takes files again the next such call creates it there, and a file that
// never got one closes cleanly.
TEST_F(ServicesPrivateTempFileTest, CreationRefusedAtTheFirstHandOverFailsThatCallAlone) {
  const std::string spill = dir_.Path() + "/spill";
  const struct {
    const char* Name;
    bool ReadOnly;  // made read-only instead of removed
    bool Restored;  // usable again before the file is closed
  } cases[] = {
      {"removed for good", false, false},
      {"removed, then made again", false, true},
      {"read-only, then writable", true, true},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(::mkdir(spill.c_str(), 0700), 0);
    Recreate(spill);
    if (c.ReadOnly) {
      ASSERT_EQ(::chmod(spill.c_str(), 0500), 0);
      if (::faccessat(AT_FDCWD, spill.c_str(), W_OK, AT_EACCESS) == 0) {  // root writes there anyway
        EXPECT_EQ(::chmod(spill.c_str(), 0700), 0);
        EXPECT_EQ(svc_->FileClose(svc_, file_), 0);
        file_ = nullptr;
        EXPECT_EQ(::rmdir(spill.c_str()), 0);
        continue;
      }
    } else {
      ASSERT_EQ(::rmdir(spill.c_str()), 0);
    }
    Bytes data = RandomBytes(rng, kBuffer);
    ASSERT_EQ(Write(Bytes(data.begin(), data.begin() + 5000)), 5000);
    ASSERT_EQ(Write(Bytes(data.begin() + 5000, data.end())), static_cast<int32_t>(kBuffer - 5000));
    EXPECT_EQ(Contents(), data);

    EXPECT_EQ(Write(Bytes(1, 7)), SVC_FAILED);
    EXPECT_EQ(svc_->FileSetLength(svc_, file_, 10), 0);
    EXPECT_EQ(svc_->FileGetTimes(svc_, file_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(svc_->FileSeek(svc_, file_, 5, SVC_SEEK_START), 5);
    EXPECT_EQ(Write(Bytes(3, 7)), SVC_FAILED);
    EXPECT_EQ(Position(), 5);
    EXPECT_EQ(svc_->FileGetLength(svc_, file_), static_cast<int32_t>(kBuffer));
    EXPECT_EQ(Contents(), data);

    if (c.Restored) {
      ASSERT_EQ(c.ReadOnly ? ::chmod(spill.c_str(), 0700) : ::mkdir(spill.c_str(), 0700), 0);
      const Bytes more = RandomBytes(rng, 100);
      ASSERT_EQ(svc_->FileSeek(svc_, file_, 0, SVC_SEEK_END), static_cast<int32_t>(kBuffer));
      ASSERT_EQ(Write(more), 100);
      data.insert(data.end(), more.begin(), more.end());
      EXPECT_EQ(KernelFileIn(spill), std::make_pair(static_cast<int64_t>(kBuffer), 0600u));
      EXPECT_EQ(Contents(), data);
    }
    EXPECT_EQ(svc_->FileClose(svc_, file_), 0);
    file_ = nullptr;
    if (c.Restored) {
      EXPECT_TRUE(SpillFilesIn(spill).empty());
      EXPECT_EQ(::rmdir(spill.c_str()), 0);
    }
    EXPECT_TRUE(dir_.Entries().empty());
  }
}

// A relative TMPDIR names the directory that FileCreateTemp saw, also when the process has moved by the
// time the file is made and deleted.
TEST_F(ServicesPrivateTempFileTest, ARelativeDirectoryIsTheOneOfTheCall) {
  char home[4096];
  ASSERT_NE(::getcwd(home, sizeof home), nullptr);
  ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  for (const char* made : {"spill", "other", "other/spill"}) ASSERT_EQ(::mkdir(made, 0700), 0);
  Recreate("spill");
  ASSERT_EQ(::chdir("other"), 0);
  ASSERT_EQ(Write(Bytes(kBuffer + 1, 3)), static_cast<int32_t>(kBuffer + 1));
  EXPECT_EQ(KernelFileIn(dir_.Path() + "/spill"), std::make_pair(static_cast<int64_t>(kBuffer), 0600u));
  EXPECT_TRUE(SpillFilesIn(dir_.Path() + "/other/spill").empty());
  EXPECT_EQ(svc_->FileClose(svc_, file_), 0);
  file_ = nullptr;
  EXPECT_TRUE(SpillFilesIn(dir_.Path() + "/spill").empty());
  ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  for (const char* made : {"spill", "other/spill", "other"}) EXPECT_EQ(::rmdir(made), 0);
  EXPECT_EQ(::chdir(home), 0);
}

}  // namespace
}  // namespace zema::test
