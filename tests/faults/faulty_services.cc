/*
 * Puts a layer between code under test and a real services table. A call through the wrapped table
 * reaches a replacement slot, which recovers its FaultyServices record from the table argument and
 * asks Fault whether to fail. Otherwise it calls the real slot with the real table. The slots that
 * hand out or take back files and blocks also keep the record's counters, so a test can look for
 * leaks after a failure. The temporary directory code is separate: it redirects the environment
 * variable for one scope so that a test sees its own files.
 */
#include "faults/faulty_services.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

namespace zema::test {

namespace {

// The argument must be the Table inside a FaultyServices; the address of a plain SystemServices
// would be read as a record that is not there.
FaultyServices* Self(SvcTable table) {
  // The table is the record's first member.
  return const_cast<FaultyServices*>(reinterpret_cast<const FaultyServices*>(table));
}

// A slot that only fails or forwards: M is the slot's member, N its number, Failure its failure marker.
template <auto M, uint32_t N, auto Failure>
struct Forward;

// R and A are deduced from the type of the member pointer, so Call gets exactly the signature of
// the slot it replaces and can be assigned to it without a cast.
template <typename R, typename... A, R(ZEMA_CDECL* SystemServices::*M)(SvcTable, A...), uint32_t N,
          auto Failure>
struct Forward<M, N, Failure> {
  static R ZEMA_CDECL Call(SvcTable table, A... args) {
    FaultyServices* self = Self(table);
    if (self->Fault(N)) return static_cast<R>(Failure);
    // The real slot gets its own table, not the wrapper, so calls it makes through that argument
    // are neither counted nor faulted.
    return (self->Real->*M)(self->Real, args...);
  }
};

// Slots that hand out a FileRecord: counted when they succeed.
template <auto M, uint32_t N>
struct OpenFile;

template <typename... A, FileRecord*(ZEMA_CDECL* SystemServices::*M)(SvcTable, A...), uint32_t N>
struct OpenFile<M, N> {
  static FileRecord* ZEMA_CDECL Call(SvcTable table, A... args) {
    FaultyServices* self = Self(table);
    if (self->Fault(N)) return nullptr;
    FileRecord* file = (self->Real->*M)(self->Real, args...);
    if (file != nullptr) {
      ++self->OpenFiles;
      // 10 is the number the constructor gives FileCreateTemp; the other instances leave this step
      // out.
      if constexpr (N == 10) ++self->TempFilesCreated;
    }
    return file;
  }
};

int32_t ZEMA_CDECL FileClose(SvcTable table, FileRecord* file) {
  FaultyServices* self = Self(table);
  const bool fault = self->Fault(2);
  // The record is released whatever the result, so a faulted close still closes.
  const int32_t result = self->Real->FileClose(self->Real, file);
  // The count drops even when the real close reports an error, because the record is gone either
  // way.
  if (file != nullptr) --self->OpenFiles;
  return fault ? 1 : result;
}

template <uint32_t N>
int32_t ZEMA_CDECL SyncClose(SvcTable table, SyncRecord* sync) {
  FaultyServices* self = Self(table);
  const bool fault = self->Fault(N);
  const int32_t result = self->Real->MutexClose(self->Real, sync);
  return fault ? 1 : result;
}

// One byte less than asked, so that callers see a short count; a single byte becomes none.
uint32_t Shortened(uint32_t count) { return count == 0 ? 0 : count - 1; }

int32_t ZEMA_CDECL FileRead(SvcTable table, FileRecord* file, void* destination, uint32_t count) {
  FaultyServices* self = Self(table);
  if (self->Fault(6)) {
    if (!self->Plan.ShortTransfer) return SVC_FAILED;
    // The real slot performs the shorter read itself, so 4096 bytes asked become at most 4095
    // moved, and the returned count matches what was moved.
    count = Shortened(count);
  }
  return self->Real->FileRead(self->Real, file, destination, count);
}

int32_t ZEMA_CDECL FileWrite(SvcTable table, FileRecord* file, const void* source, uint32_t count) {
  FaultyServices* self = Self(table);
  if (self->Fault(7)) {
    if (!self->Plan.ShortTransfer) return SVC_FAILED;
    count = Shortened(count);
  }
  return self->Real->FileWrite(self->Real, file, source, count);
}

void* ZEMA_CDECL MemAlloc(SvcTable table, uint32_t count, int32_t fill) {
  FaultyServices* self = Self(table);
  if (self->Fault(14)) return nullptr;
  void* block = self->Real->MemAlloc(self->Real, count, fill);
  if (block != nullptr) ++self->LiveBlocks;
  return block;
}

int32_t ZEMA_CDECL MemFree(SvcTable table, void* block) {
  FaultyServices* self = Self(table);
  if (self->Fault(16)) {
    // A null pointer is reported as refused too, but there is no block to keep for later.
    if (block != nullptr) self->RefusedBlocks.push_back(block);
    return 1;
  }
  const int32_t result = self->Real->MemFree(self->Real, block);
  // Null was never counted by MemAlloc, and a block the real heap refuses is still live, so
  // neither lowers the count.
  if (result == 0 && block != nullptr) --self->LiveBlocks;
  return result;
}

}  // namespace

// A pointer to the first member converts to the record only for a standard-layout type; adding a
// virtual function, for example, would break Self.
static_assert(std::is_standard_layout_v<FaultyServices>, "slots cast the table back to the record");

// Copying the whole table first leaves the slots not assigned below pointing at the real
// functions. The number given to each replacement is the bit that Fault tests in SlotMask, so it
// must agree with the slot masks in the header.
FaultyServices::FaultyServices(const SystemServices* real) : Table(*real), Real(real) {
  using S = SystemServices;
  Table.FileOpen = OpenFile<&S::FileOpen, 1>::Call;
  Table.FileClose = FileClose;
  Table.FileGetLength = Forward<&S::FileGetLength, 3, SVC_FAILED>::Call;
  Table.FileSetLength = Forward<&S::FileSetLength, 4, 0>::Call;
  Table.FileSeek = Forward<&S::FileSeek, 5, SVC_FAILED>::Call;
  Table.FileRead = FileRead;
  Table.FileWrite = FileWrite;
  Table.FileCreate = OpenFile<&S::FileCreate, 8>::Call;
  Table.FileDelete = Forward<&S::FileDelete, 9, 0>::Call;
  Table.FileCreateTemp = OpenFile<&S::FileCreateTemp, 10>::Call;
  Table.FileGetTimes = Forward<&S::FileGetTimes, 12, 0>::Call;
  Table.FileSetTimes = Forward<&S::FileSetTimes, 13, 0>::Call;
  Table.MemAlloc = MemAlloc;
  Table.MemRealloc = Forward<&S::MemRealloc, 15, nullptr>::Call;
  Table.MemFree = MemFree;
  Table.MutexCreate = Forward<&S::MutexCreate, 17, nullptr>::Call;
  Table.MutexClose = SyncClose<18>;
  Table.MutexWait = Forward<&S::MutexWait, 19, SVC_WAIT_FAILED>::Call;
  Table.MutexRelease = Forward<&S::MutexRelease, 20, 0>::Call;
  Table.SemaphoreCreate = Forward<&S::SemaphoreCreate, 21, nullptr>::Call;
  Table.SemaphoreClose = SyncClose<22>;
  Table.SemaphoreWait = Forward<&S::SemaphoreWait, 23, SVC_WAIT_FAILED>::Call;
  Table.SemaphoreRelease = Forward<&S::SemaphoreRelease, 24, 0>::Call;
}

// This calls through Real, so the wrapped table must outlive the record.
FaultyServices::~FaultyServices() { ReleaseRefusedBlocks(); }

// LiveBlocks, OpenFiles, TempFilesCreated and RefusedBlocks carry over, so what setup code
// acquired before arming still balances when it is released afterwards.
void FaultyServices::Arm(const FaultPlan& plan) {
  Plan = plan;
  Calls = 0;
  Injected = 0;
}

void FaultyServices::ReleaseRefusedBlocks() {
  for (void* block : RefusedBlocks) {
    // Calling Real directly keeps an armed plan from refusing the block again.
    if (Real->MemFree(Real, block) == 0) --LiveBlocks;
  }
  RefusedBlocks.clear();
}

// Calls are counted across all masked slots together, not per slot. With FailAt 3, calls 1 and 2
// pass and call 3 fails; call 4 passes unless Persistent is set, when Injected > 0 makes it and
// later ones fail.
bool FaultyServices::Fault(uint32_t slot) {
  if (Plan.FailAt == 0 || (Plan.SlotMask & SlotBit(slot)) == 0) return false;
  ++Calls;
  if (Calls == Plan.FailAt || (Plan.Persistent && Injected > 0)) {
    ++Injected;
    return true;
  }
  return false;
}

std::vector<std::string> SpillFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // A search limited to position 0 is a prefix test: "sos1" matches, "xsos" does not.
    if (name.rfind("sos", 0) == 0) names.push_back(name);
  }
  return names;
}

namespace {

// The variable the platform's temporary directory is read from first.
#if defined(_WIN32)
constexpr const char* kTempVariable = "TMP";  // GetTempPathW

bool ReadTempVariable(std::string& value) {
  char buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(kTempVariable, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  value.assign(buffer, length);
  return true;
}
// A null value deletes the variable, which is how an unset state is restored.
void WriteTempVariable(const char* value) { SetEnvironmentVariableA(kTempVariable, value); }

std::string MakeFreshDirectory(const std::string& parent) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = parent + "\\zema-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount() + attempt);
    // Creation fails when the name exists, so a returned directory is new; the next attempt
    // changes the number.
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
  }
  throw std::runtime_error("cannot make a test directory in " + parent);
}
#else
constexpr const char* kTempVariable = "TMPDIR";

bool ReadTempVariable(std::string& value) {
  const char* outer = std::getenv(kTempVariable);
  if (outer == nullptr) return false;
  // Copied at once, since a later setenv may invalidate the pointer. An empty value still counts
  // as set.
  value = outer;
  return true;
}
void WriteTempVariable(const char* value) {
  if (value != nullptr) {
    ::setenv(kTempVariable, value, 1);
  } else {
    ::unsetenv(kTempVariable);
  }
}

std::string MakeFreshDirectory(const std::string& parent) {
  std::string pattern = parent + "/zema-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}
#endif

}  // namespace

// The order matters: the parent is looked up while the old variable is in force, and the variable
// changes last, so an exception while making the directory leaves the environment untouched.
// Nested objects must end in reverse order to restore the right values.
ScopedTempDir::ScopedTempDir() {
  hadPrevious_ = ReadTempVariable(previous_);
  path_ = MakeFreshDirectory(std::filesystem::temp_directory_path().string());
  WriteTempVariable(path_.c_str());
}

ScopedTempDir::~ScopedTempDir() {
  WriteTempVariable(hadPrevious_ ? previous_.c_str() : nullptr);
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScopedTempDir::Entries() const {
  std::vector<std::string> names;
  // The listing does not descend into subdirectories, and its order is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace zema::test
