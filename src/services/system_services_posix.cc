// The services table on POSIX systems. Files are descriptors (opened with O_CLOEXEC), temporary files
// come from mkostemp in $TMPDIR (else /tmp) with mode 0600, memory is the C heap, and mutexes and
// semaphores are built on pthreads: a robust recursive mutex behaves as the table's mutex (owner may
// re-enter; a thread that ends while holding it leaves it abandoned), and a counter under a lock with a
// condition variable gives the semaphore its maximum count.
//
// Every slot keeps errno as it found it (ErrnoGuard) and repeats calls that a signal interrupted.
//
// The private temporary files (FileCreateTemp without a name buffer) keep their position, length and
// newest bytes in the record, and their name, which they own (buffered_temp_file.h); every other file is
// the descriptor and the position it has reached, kept so that reads can stop at SVC_POSITION_LIMIT
// without asking the kernel (the record owns the descriptor: nothing else moves it).
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "services/buffered_temp_file.h"
#include "services/calendar_fields.h"
#include "services/posix_errors.h"
#include "services/system_services.h"
#include "services/temp_file_kernel.h"
#include "services/utf8_names.h"

namespace zema {

struct FileRecord {
  int Fd;                                // -1 for a private temporary file: its descriptor is in Buffered
  int64_t Position;                      // the descriptor's offset (other files)
  services::BufferedTempFile* Buffered;  // private temporary files only (in the record's block), else null
};

struct SyncRecord {
  uint32_t Kind;           // SYNC_MUTEX or SYNC_SEMAPHORE; anything else makes every slot fail
  pthread_mutex_t Lock;    // the mutex itself, or the guard of the semaphore's count
  pthread_cond_t Changed;  // semaphore only: signalled when the count grows
  int32_t Count;           // semaphore: the count; mutex: the owner's depth of waits, owner only
  int32_t Maximum;         // semaphore only
  pid_t Owner;             // mutex only: the owning thread, 0 when free; read through atomic_ref
};

namespace {

using posix::ErrnoGuard;
using posix::NARROW_NAME_CAPACITY;
using posix::RetryOnInterrupt;
using posix::RetryOnInterruptCode;

constexpr uint32_t SYNC_MUTEX = 0x5854554Du;      // "MUTX"
constexpr uint32_t SYNC_SEMAPHORE = 0x414D4553u;  // "SEMA"
// Reads and writes larger than this come back short; the result must stay a non-negative int32.
constexpr uint32_t MAX_TRANSFER = 0x7FFFFFFFu;
// A temporary file's name in its directory; mkostemp fills in the Xs.
constexpr char kTempTail[] = "/sosXXXXXX";

using PrivateBlocks = services::PrivateTempBlocks<FileRecord>;

// Ownership of a descriptor until it is handed to a record.
FileRecord* WrapDescriptor(int fd) {
  auto* file = static_cast<FileRecord*>(std::malloc(sizeof(FileRecord)));
  if (file != nullptr) *file = FileRecord{fd, 0, nullptr};
  return file;
}

FileRecord* OpenNamed(const WideChar* name, int flags) {
  char path[NARROW_NAME_CAPACITY];
  if (!posix::WideToUtf8(name, path, sizeof path)) return nullptr;
  const int fd = RetryOnInterrupt([&] { return ::open(path, flags | O_CLOEXEC, 0666); });
  if (fd < 0) return nullptr;
  FileRecord* file = WrapDescriptor(fd);
  if (file == nullptr) ::close(fd);
  return file;
}

// Writes the template "<dir>/sosXXXXXX" of a temporary file into path, dir being $TMPDIR (else /tmp)
// as it is now; false when it does not fit.
bool TempTemplate(char (&path)[NARROW_NAME_CAPACITY]) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == 0) dir = "/tmp";
  const size_t dirLength = std::strlen(dir);
  if (dirLength + sizeof kTempTail > sizeof path) return false;
  std::memcpy(path, dir, dirLength);
  std::memcpy(path + dirLength, kTempTail, sizeof kTempTail);
  return true;
}

// Whether the template's directory lets this process create files in it now. A private file is made
// only when its bytes first leave memory, so a directory that could never take it must fail the
// FileCreateTemp call itself.
bool DirectoryTakesFiles(char (&path)[NARROW_NAME_CAPACITY]) {
  // "<dir>/" alone: the trailing slash also refuses a name that is no directory.
  char* const name = path + std::strlen(path) - (sizeof kTempTail - 2);
  const char saved = *name;
  *name = 0;
  const bool usable = ::faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) == 0;
  *name = saved;
  return usable;
}

// Puts the working directory in front of a relative path. A private file is made and deleted later, when
// the process may have moved: its directory must be the one this call saw.
bool MakeAbsolute(char (&path)[NARROW_NAME_CAPACITY]) {
  if (path[0] == '/') return true;
  char cwd[NARROW_NAME_CAPACITY];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
  const size_t cwdLength = std::strlen(cwd);
  const size_t pathLength = std::strlen(path);
  if (cwdLength + 1 + pathLength + 1 > sizeof path) return false;
  std::memmove(path + cwdLength + 1, path, pathLength + 1);
  std::memcpy(path, cwd, cwdLength);
  path[cwdLength] = '/';
  return true;
}

// The record of a private temporary file: its kernel file is made from path (a template) when its bytes
// first leave memory.
FileRecord* NewPrivateTemp(char (&path)[NARROW_NAME_CAPACITY]) {
  if (!MakeAbsolute(path) || !DirectoryTakesFiles(path)) return nullptr;
  services::TempFileKernel kernel;
  kernel.Fd = -1;
  std::memcpy(kernel.Path, path, sizeof kernel.Path);
  PrivateBlocks::Block* block = PrivateBlocks::Take(kernel);
  if (block == nullptr) return nullptr;
  block->Head = FileRecord{-1, 0, &block->State};
  return &block->Head;
}

// The temporary file of FileCreateTemp and of FileCreate with an empty name buffer. With a name buffer the
// name is given out, so the file is made at once.
FileRecord* CreateTemp(WideChar* nameBuffer) {
  char path[NARROW_NAME_CAPACITY];
  if (!TempTemplate(path)) return nullptr;
  if (nameBuffer == nullptr) return NewPrivateTemp(path);
  const int fd = services::CreateTempFile(path);
  if (fd < 0) return nullptr;
  FileRecord* file = posix::Utf8ToWide(path, nameBuffer, SVC_NAME_CAPACITY) ? WrapDescriptor(fd) : nullptr;
  if (file == nullptr) {
    // Nobody will ever know the name: the file goes too.
    ::unlink(path);
    ::close(fd);
  }
  return file;
}

// Local calendar fields to a time value; false for fields that name no time.
bool ToTimespec(const FileDateTime& when, timespec* out) {
  if (!services::NamesATime(when)) return false;
  tm fields{};
  fields.tm_year = when.Year - 1900;
  fields.tm_mon = when.Month - 1;
  fields.tm_mday = when.Day;
  fields.tm_hour = when.Hour;
  fields.tm_min = when.Minute;
  fields.tm_sec = when.Second;
  fields.tm_isdst = -1;
  errno = 0;
  const time_t seconds = ::mktime(&fields);
  if (seconds == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
  out->tv_sec = seconds;
  out->tv_nsec = static_cast<long>(when.Hundredths) * 10000000L;
  return true;
}

bool ToDateTime(int64_t seconds, uint32_t nanoseconds, FileDateTime* out) {
  const time_t value = static_cast<time_t>(seconds);
  tm fields{};
  if (::localtime_r(&value, &fields) == nullptr) return false;
  if (fields.tm_year + 1900 < 0 || fields.tm_year + 1900 > 0xFFFF) return false;
  out->Year = static_cast<uint16_t>(fields.tm_year + 1900);
  out->Month = static_cast<uint8_t>(fields.tm_mon + 1);
  out->Day = static_cast<uint8_t>(fields.tm_mday);
  out->Hour = static_cast<uint8_t>(fields.tm_hour);
  out->Minute = static_cast<uint8_t>(fields.tm_min);
  out->Second = static_cast<uint8_t>(fields.tm_sec > 59 ? 59 : fields.tm_sec);  // no leap second field
  out->Hundredths = static_cast<uint8_t>(nanoseconds / 10000000u);
  return true;
}

// The absolute CLOCK_MONOTONIC time timeout milliseconds from now.
timespec DeadlineAfter(uint32_t timeout) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  now.tv_sec += static_cast<time_t>(timeout / 1000);
  now.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
  if (now.tv_nsec >= 1000000000L) {
    now.tv_sec += 1;
    now.tv_nsec -= 1000000000L;
  }
  return now;
}

// Only the owner unlocks: a release by any other thread fails before it reaches the mutex, so that no
// thread unlocks what it does not hold (which POSIX leaves undefined for most mutex kinds).
std::atomic_ref<pid_t> OwnerOf(SyncRecord* sync) { return std::atomic_ref<pid_t>(sync->Owner); }

void TakeOwnership(SyncRecord* sync, int32_t depth) {
  sync->Count = depth;
  OwnerOf(sync).store(::gettid(), std::memory_order_relaxed);
}

uint32_t WaitMutex(SyncRecord* sync, uint32_t timeout) {
  int code;
  if (timeout == SVC_WAIT_FOREVER) {
    code = ::pthread_mutex_lock(&sync->Lock);
  } else if (timeout == 0) {
    code = ::pthread_mutex_trylock(&sync->Lock);
    if (code == EBUSY) code = ETIMEDOUT;
  } else {
    const timespec deadline = DeadlineAfter(timeout);
    code = RetryOnInterruptCode(
        [&] { return ::pthread_mutex_clocklock(&sync->Lock, CLOCK_MONOTONIC, &deadline); });
  }
  switch (code) {
    case 0:
      TakeOwnership(sync, sync->Count + 1);
      return SVC_WAIT_SIGNALLED;
    case ETIMEDOUT:
      return SVC_WAIT_TIMEOUT;
    case EOWNERDEAD:
      // The previous owner ended while holding it; the caller owns it now (once), as after a normal wait.
      if (::pthread_mutex_consistent(&sync->Lock) != 0) return SVC_WAIT_FAILED;
      TakeOwnership(sync, 1);
      return SVC_WAIT_ABANDONED;
    default:
      return SVC_WAIT_FAILED;
  }
}

uint32_t WaitSemaphore(SyncRecord* sync, uint32_t timeout) {
  if (::pthread_mutex_lock(&sync->Lock) != 0) return SVC_WAIT_FAILED;
  uint32_t result = SVC_WAIT_SIGNALLED;
  const timespec deadline = DeadlineAfter(timeout == SVC_WAIT_FOREVER ? 0 : timeout);
  while (sync->Count == 0) {
    int code;
    if (timeout == 0) {
      code = ETIMEDOUT;
    } else if (timeout == SVC_WAIT_FOREVER) {
      code = ::pthread_cond_wait(&sync->Changed, &sync->Lock);
    } else {
      code = ::pthread_cond_clockwait(&sync->Changed, &sync->Lock, CLOCK_MONOTONIC, &deadline);
    }
    if (code == ETIMEDOUT && sync->Count == 0) {
      result = SVC_WAIT_TIMEOUT;
      break;
    }
    if (code != 0 && code != ETIMEDOUT) {
      result = SVC_WAIT_FAILED;
      break;
    }
  }
  if (result == SVC_WAIT_SIGNALLED) --sync->Count;
  ::pthread_mutex_unlock(&sync->Lock);
  return result;
}

// ---- slots -------------------------------------------------------------------------------------------

FileRecord* ZEMA_CDECL FileOpen(SvcTable, const WideChar* name, uint32_t mode) {
  ErrnoGuard guard;
  static constexpr int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  if (mode > SVC_OPEN_READ_WRITE) return nullptr;
  return OpenNamed(name, kFlags[mode]);
}

int32_t ZEMA_CDECL FileClose(SvcTable, FileRecord* file) {
  ErrnoGuard guard;
  if (file == nullptr) return 1;
  // A private temporary file goes with its record, its buffered tail unwritten. close() is not repeated
  // on EINTR: Linux has released the descriptor by then.
  if (file->Buffered != nullptr) return PrivateBlocks::Close(file) ? 0 : 1;
  const bool ok = ::close(file->Fd) == 0 || errno == EINTR;
  std::free(file);
  return ok ? 0 : 1;
}

int32_t ZEMA_CDECL FileGetLength(SvcTable, FileRecord* file) {
  ErrnoGuard guard;
  if (file == nullptr) return SVC_FAILED;
  int64_t length = file->Buffered != nullptr ? file->Buffered->Length : -1;
  struct stat info {};
  if (file->Buffered == nullptr && ::fstat(file->Fd, &info) == 0) length = info.st_size;
  if (length < 0 || length >= SVC_POSITION_LIMIT) return SVC_FAILED;
  return static_cast<int32_t>(static_cast<uint32_t>(length));
}

int32_t ZEMA_CDECL FileSetLength(SvcTable, FileRecord* file, uint32_t length) {
  ErrnoGuard guard;
  if (file == nullptr) return 0;
  if (file->Buffered != nullptr) return services::SetLengthBuffered(file->Buffered, length) ? 1 : 0;
  const off_t position = ::lseek(file->Fd, 0, SEEK_CUR);
  if (position < 0) return 0;
  if (RetryOnInterrupt([&] { return ::ftruncate(file->Fd, static_cast<off_t>(length)); }) != 0) return 0;
  // ftruncate leaves the offset alone; checking it keeps the slot's promise on every system.
  return ::lseek(file->Fd, position, SEEK_SET) == position ? 1 : 0;
}

int32_t ZEMA_CDECL FileSeek(SvcTable, FileRecord* file, int32_t distance, uint32_t origin) {
  ErrnoGuard guard;
  static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (file == nullptr || origin > SVC_SEEK_END) return SVC_FAILED;
  if (file->Buffered != nullptr) {
    const int64_t position = services::SeekBuffered(file->Buffered, distance, origin);
    return position < 0 ? SVC_FAILED : static_cast<int32_t>(static_cast<uint32_t>(position));
  }
  const off_t position = ::lseek(file->Fd, distance, kWhence[origin]);
  if (position < 0) return SVC_FAILED;
  if (position >= SVC_POSITION_LIMIT) {
    // Not reachable through 32-bit positions: back to where the record was.
    (void)::lseek(file->Fd, static_cast<off_t>(file->Position), SEEK_SET);
    return SVC_FAILED;
  }
  file->Position = position;
  return static_cast<int32_t>(static_cast<uint32_t>(position));
}

int32_t ZEMA_CDECL FileRead(SvcTable, FileRecord* file, void* destination, uint32_t count) {
  ErrnoGuard guard;
  if (file == nullptr || (destination == nullptr && count != 0)) return SVC_FAILED;
  if (count > MAX_TRANSFER) count = MAX_TRANSFER;
  if (file->Buffered != nullptr) return services::ReadBuffered(file->Buffered, destination, count);
  if (file->Position >= SVC_POSITION_LIMIT) return SVC_FAILED;
  if (count > SVC_POSITION_LIMIT - file->Position) count = static_cast<uint32_t>(SVC_POSITION_LIMIT - file->Position);
  // Like one read of a disk file elsewhere: the whole count unless the end of the file comes first.
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(file->Fd, out + done, count - done); });
    if (got < 0) {
      file->Position += done;
      return SVC_FAILED;
    }
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  file->Position += done;
  return static_cast<int32_t>(done);
}

int32_t ZEMA_CDECL FileWrite(SvcTable, FileRecord* file, const void* source, uint32_t count) {
  ErrnoGuard guard;
  if (file == nullptr || (source == nullptr && count != 0)) return SVC_FAILED;
  if (count > MAX_TRANSFER) count = MAX_TRANSFER;
  if (file->Buffered != nullptr) return services::WriteBuffered(file->Buffered, source, count);
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    const ssize_t put = RetryOnInterrupt([&] { return ::write(file->Fd, in + done, count - done); });
    if (put <= 0) {  // a full disk shows as a failure, not as a short count
      ok = false;
      break;
    }
    done += static_cast<uint32_t>(put);
  }
  file->Position += done;
  return ok ? static_cast<int32_t>(done) : SVC_FAILED;
}

FileRecord* ZEMA_CDECL FileCreate(SvcTable, WideChar* nameBuffer) {
  ErrnoGuard guard;
  if (nameBuffer == nullptr) return nullptr;
  if (nameBuffer[0] == 0) return CreateTemp(nameBuffer);
  return OpenNamed(nameBuffer, O_RDWR | O_CREAT | O_TRUNC);
}

int32_t ZEMA_CDECL FileDelete(SvcTable, const WideChar* name) {
  ErrnoGuard guard;
  char path[NARROW_NAME_CAPACITY];
  if (!posix::WideToUtf8(name, path, sizeof path)) return 0;
  return ::unlink(path) == 0 ? 1 : 0;
}

FileRecord* ZEMA_CDECL FileCreateTemp(SvcTable, WideChar* nameBuffer) {
  ErrnoGuard guard;
  return CreateTemp(nameBuffer);
}

int32_t ZEMA_CDECL ReturnZero(SvcTable) { return 0; }
int32_t ZEMA_CDECL ReturnOne(SvcTable) { return 1; }
int32_t ZEMA_CDECL ReturnTwo(SvcTable) { return 2; }

// Creation is the birth time where the file system keeps one, else the last status change.
int32_t ZEMA_CDECL FileGetTimes(SvcTable, FileRecord* file, FileDateTime* creation, FileDateTime* lastAccess,
                                FileDateTime* lastWrite) {
  ErrnoGuard guard;
  if (file == nullptr) return 0;
  // Bytes still held back count as written: the kernel must have them (and the file) before it is asked.
  if (file->Buffered != nullptr && !services::FlushBuffered(file->Buffered)) return 0;
  const int fd = file->Buffered != nullptr ? file->Buffered->Kernel.Fd : file->Fd;
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_CTIME, &info) != 0) {
    return 0;
  }
  const statx_timestamp born = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
  if (creation != nullptr && !ToDateTime(born.tv_sec, born.tv_nsec, creation)) return 0;
  if (lastAccess != nullptr && !ToDateTime(info.stx_atime.tv_sec, info.stx_atime.tv_nsec, lastAccess)) return 0;
  if (lastWrite != nullptr && !ToDateTime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec, lastWrite)) return 0;
  return 1;
}

// Linux offers no way to set a birth time: a creation input makes the call fail rather than be ignored.
int32_t ZEMA_CDECL FileSetTimes(SvcTable, const WideChar* name, const FileDateTime* creation,
                                const FileDateTime* lastAccess, const FileDateTime* lastWrite) {
  ErrnoGuard guard;
  if (creation != nullptr) return 0;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (lastAccess != nullptr && !ToTimespec(*lastAccess, &times[0])) return 0;
  if (lastWrite != nullptr && !ToTimespec(*lastWrite, &times[1])) return 0;
  char path[NARROW_NAME_CAPACITY];
  if (!posix::WideToUtf8(name, path, sizeof path)) return 0;
  // O_NONBLOCK: a FIFO of that name must not hang the call.
  const int fd = RetryOnInterrupt(
      [&] { return ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return 0;
  const bool set = ::futimens(fd, times) == 0;
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  return set && closed ? 1 : 0;
}

void* ZEMA_CDECL MemAlloc(SvcTable, uint32_t count, int32_t fill) {
  ErrnoGuard guard;
  const size_t size = count == 0 ? 1 : count;  // a zero-byte request still gets a block of its own
  if (fill == MEM_FILL_ZERO) return std::calloc(1, size);
  void* block = std::malloc(size);
  if (block != nullptr && fill > 0 && fill <= 255) std::memset(block, fill, size);
  return block;
}

void* ZEMA_CDECL MemRealloc(SvcTable, void* block, uint32_t count) {
  ErrnoGuard guard;
  if (block == nullptr) return nullptr;
  return std::realloc(block, count == 0 ? 1 : count);  // null leaves the old block valid
}

int32_t ZEMA_CDECL MemFree(SvcTable, void* block) {
  ErrnoGuard guard;
  std::free(block);
  return 0;
}

SyncRecord* ZEMA_CDECL MutexCreate(SvcTable) {
  ErrnoGuard guard;
  auto* sync = static_cast<SyncRecord*>(std::malloc(sizeof(SyncRecord)));
  if (sync == nullptr) return nullptr;
  pthread_mutexattr_t attributes;
  bool ok = ::pthread_mutexattr_init(&attributes) == 0;
  if (ok) {
    ok = ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
         ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
         ::pthread_mutex_init(&sync->Lock, &attributes) == 0;
    ::pthread_mutexattr_destroy(&attributes);
  }
  if (!ok) {
    std::free(sync);
    return nullptr;
  }
  sync->Kind = SYNC_MUTEX;
  sync->Count = 0;
  sync->Maximum = 0;
  sync->Owner = 0;
  return sync;
}

// MutexClose and SemaphoreClose.
int32_t ZEMA_CDECL SyncClose(SvcTable, SyncRecord* sync) {
  ErrnoGuard guard;
  if (sync == nullptr) return 1;
  bool ok = true;
  if (sync->Kind == SYNC_SEMAPHORE) {
    ok = ::pthread_cond_destroy(&sync->Changed) == 0;
    ok = ::pthread_mutex_destroy(&sync->Lock) == 0 && ok;
  } else if (sync->Kind == SYNC_MUTEX) {
    ok = ::pthread_mutex_destroy(&sync->Lock) == 0;
  } else {
    ok = false;
  }
  sync->Kind = 0;
  std::free(sync);
  return ok ? 0 : 1;
}

// MutexWait and SemaphoreWait.
uint32_t ZEMA_CDECL SyncWait(SvcTable, SyncRecord* sync, uint32_t timeout) {
  ErrnoGuard guard;
  if (sync == nullptr) return SVC_WAIT_FAILED;
  if (sync->Kind == SYNC_MUTEX) return WaitMutex(sync, timeout);
  if (sync->Kind == SYNC_SEMAPHORE) return WaitSemaphore(sync, timeout);
  return SVC_WAIT_FAILED;
}

int32_t ZEMA_CDECL MutexRelease(SvcTable, SyncRecord* sync) {
  ErrnoGuard guard;
  if (sync == nullptr || sync->Kind != SYNC_MUTEX) return 0;
  if (OwnerOf(sync).load(std::memory_order_relaxed) != ::gettid()) return 0;
  if (--sync->Count == 0) OwnerOf(sync).store(0, std::memory_order_relaxed);
  return ::pthread_mutex_unlock(&sync->Lock) == 0 ? 1 : 0;
}

SyncRecord* ZEMA_CDECL SemaphoreCreate(SvcTable, int32_t initial, int32_t maximum) {
  ErrnoGuard guard;
  if (maximum <= 0 || initial < 0 || initial > maximum) return nullptr;
  auto* sync = static_cast<SyncRecord*>(std::malloc(sizeof(SyncRecord)));
  if (sync == nullptr) return nullptr;
  pthread_condattr_t attributes;
  bool condReady = false;
  if (::pthread_condattr_init(&attributes) == 0) {
    condReady = ::pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                ::pthread_cond_init(&sync->Changed, &attributes) == 0;
    ::pthread_condattr_destroy(&attributes);
  }
  if (!condReady || ::pthread_mutex_init(&sync->Lock, nullptr) != 0) {
    if (condReady) ::pthread_cond_destroy(&sync->Changed);
    std::free(sync);
    return nullptr;
  }
  sync->Kind = SYNC_SEMAPHORE;
  sync->Count = initial;
  sync->Maximum = maximum;
  sync->Owner = 0;
  return sync;
}

int32_t ZEMA_CDECL SemaphoreRelease(SvcTable, SyncRecord* sync) {
  ErrnoGuard guard;
  if (sync == nullptr || sync->Kind != SYNC_SEMAPHORE) return 0;
  if (::pthread_mutex_lock(&sync->Lock) != 0) return 0;
  const bool room = sync->Count < sync->Maximum;
  if (room) {
    ++sync->Count;
    ::pthread_cond_signal(&sync->Changed);
  }
  ::pthread_mutex_unlock(&sync->Lock);
  return room ? 1 : 0;
}

constinit const SystemServices kPosixServices = {
    0,
    FileOpen,
    FileClose,
    FileGetLength,
    FileSetLength,
    FileSeek,
    FileRead,
    FileWrite,
    FileCreate,
    FileDelete,
    FileCreateTemp,
    ReturnZero,
    FileGetTimes,
    FileSetTimes,
    MemAlloc,
    MemRealloc,
    MemFree,
    MutexCreate,
    SyncClose,
    SyncWait,
    MutexRelease,
    SemaphoreCreate,
    SyncClose,
    SyncWait,
    SemaphoreRelease,
    ReturnOne,
    ReturnZero,
    ReturnTwo,
    ReturnZero,
};

}  // namespace

const SystemServices* GetSystemServices() { return &kPosixServices; }

}  // namespace zema
