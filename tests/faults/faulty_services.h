// Test support: a services table that wraps the real one and fails chosen calls, plus per-test temporary
// directories. Link the static library zema_test_faults.
//
//   zema::test::ScopedTempDir dir;           // TMPDIR points at a fresh empty directory until scope end
//   zema::test::FaultyServices faulty;       // forwards every slot to GetSystemServices()
//   faulty.Arm({zema::test::SLOTS_SPOOL, 3, false});  // the 3rd call of those slots fails, once
//   ... run code against faulty.Services() ...
//   faulty.Disarm();
//   EXPECT_EQ(faulty.LiveBlocks, 0); EXPECT_EQ(faulty.OpenFiles, 0);
//   EXPECT_TRUE(zema::test::SpillFilesIn(dir.Path()).empty());
//
// A fault returns the slot's failure marker without calling the real slot (null, -1, 0, non-zero or
// SVC_WAIT_FAILED as the slot's contract says), with three exceptions that follow the contract:
//   - FileClose, MutexClose and SemaphoreClose release the record for real (the file is closed and an
//     owned name deleted) and then report failure, since the contract says the record is gone anyway;
//   - MemFree reports failure and keeps the block allocated, as a refusing heap would; the block stays in
//     LiveBlocks and is freed by ReleaseRefusedBlocks() or the destructor;
//   - with ShortTransfer, a faulted FileRead or FileWrite moves one byte less than asked (none for a
//     count of 1) and returns that count instead of failing.
// Slots 11 and 25 to 28 never fail.
//
// Thread safety: none. One FaultyServices serves one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/system_services.h"

namespace zema::test {

// Bit N of a slot mask selects slot N.
constexpr uint64_t SlotBit(uint32_t slot) { return uint64_t{1} << slot; }

inline constexpr uint64_t SLOTS_MEMORY = SlotBit(14) | SlotBit(15) | SlotBit(16);
inline constexpr uint64_t SLOTS_FILES = SlotBit(1) | SlotBit(2) | SlotBit(3) | SlotBit(4) | SlotBit(5) |
                                        SlotBit(6) | SlotBit(7) | SlotBit(8) | SlotBit(9) | SlotBit(10) |
                                        SlotBit(12) | SlotBit(13);
// The slots a spool buffer calls: FileClose, FileGetLength, FileSeek, FileRead, FileWrite, FileCreateTemp,
// MemAlloc, MemFree.
inline constexpr uint64_t SLOTS_SPOOL = SlotBit(2) | SlotBit(3) | SlotBit(5) | SlotBit(6) | SlotBit(7) |
                                        SlotBit(10) | SlotBit(14) | SlotBit(16);
// An input reader's slots: FileSeek, FileRead.
inline constexpr uint64_t SLOTS_READER = SlotBit(5) | SlotBit(6);

struct FaultPlan {
  uint64_t SlotMask = 0;       // slots that may fail
  uint32_t FailAt = 0;         // the FailAt-th masked call (counting from 1) fails; 0: none
  bool Persistent = false;     // once a fault was injected, every later masked call fails too
  bool ShortTransfer = false;  // faulted FileRead/FileWrite move count - 1 bytes instead of failing
};

struct FaultyServices {
  SystemServices Table;        // first: each slot casts its table argument back to this record
  const SystemServices* Real;  // the table every call that is not faulted goes to
  FaultPlan Plan;
  uint32_t Calls = 0;          // masked calls seen since Arm
  uint32_t Injected = 0;       // faults injected since Arm
  int64_t LiveBlocks = 0;      // blocks from MemAlloc not yet freed (MemRealloc keeps the count)
  int64_t OpenFiles = 0;       // FileRecords from FileOpen, FileCreate, FileCreateTemp not yet closed
  int64_t TempFilesCreated = 0;  // successful FileCreateTemp calls
  std::vector<void*> RefusedBlocks;  // blocks whose MemFree was faulted

  // Wraps real (the library's table by default).
  explicit FaultyServices(const SystemServices* real = GetSystemServices());
  ~FaultyServices();  // frees refused blocks
  FaultyServices(const FaultyServices&) = delete;
  FaultyServices& operator=(const FaultyServices&) = delete;

  const SystemServices* Services() const { return &Table; }
  // Starts a new plan; Calls and Injected start again from 0.
  void Arm(const FaultPlan& plan);
  // No call fails any more; the counters stay.
  void Disarm() { Plan = FaultPlan{}; }
  // Frees the blocks whose MemFree was faulted (LiveBlocks drops accordingly).
  void ReleaseRefusedBlocks();
  // Whether this call of slot fails; counts it. Used by the slots.
  bool Fault(uint32_t slot);
};

// Runs body(faulty, plan) for FailAt = 1, 2, ... with a fresh FaultyServices each time, until a run that
// injected no fault; first with transient faults, then with persistent ones (and ShortTransfer as given).
// body arms the plan itself when its setup is done (faulty.Arm(plan)). Returns the number of runs.
template <typename Body>
uint32_t SweepFaults(uint64_t slotMask, Body body, bool shortTransfer = false) {
  uint32_t runs = 0;
  for (bool persistent : {false, true}) {
    for (uint32_t failAt = 1;; ++failAt) {
      FaultyServices faulty;
      const FaultPlan plan{slotMask, failAt, persistent, shortTransfer};
      body(faulty, plan);
      ++runs;
      if (faulty.Injected == 0) break;
    }
  }
  return runs;
}

// Names of the files in dir that begin with "sos" (spill and temporary files).
std::vector<std::string> SpillFilesIn(const std::string& dir);

// A fresh empty directory in the temporary directory that the platform's temporary-directory variable
// (TMPDIR; TMP on Windows) points to while the object lives; the previous value comes back and the
// directory is removed with whatever it holds when it goes.
class ScopedTempDir final {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Names of every entry in the directory.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace zema::test
