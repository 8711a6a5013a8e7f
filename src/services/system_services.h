// The system services table: the one seam through which the token stream store and the lexer reach
// the operating system (files, self-deleting temporary files, file times, memory, mutexes and
// semaphores). Consumers hold a `const SystemServices*` and call slots through it; they never call the
// platform themselves. Every slot takes the table first; the platform tables ignore it, wrapping tables
// (fault injection in the tests) cast it back to their own record.
//
// Thread safety: the table holds no state and takes no lock; slots may be called from any thread, with
// the platform's own guarantees per handle. A FileRecord or SyncRecord must not be used by one thread
// while another closes it.
//
// Failures are reported only through results (null, -1, 0 or non-zero, as each slot says); no slot raises
// an exception, and no slot leaves an error code (errno, GetLastError) that the caller is meant to read.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define ZEMA_CDECL __cdecl
#else
#define ZEMA_CDECL
#endif

namespace zema {

struct FileRecord;  // platform file handle plus an optional owned name (deleted on close)
struct SyncRecord;  // platform mutex or semaphore handle

// A date and time in local time; the day of the week is not carried.
struct FileDateTime {
  uint16_t Year;
  uint8_t Month;       // 1 to 12
  uint8_t Day;         // day of month
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
  uint8_t Hundredths;  // hundredths of a second, 0 to 99
};

// File names are wide texts of the platform's wchar_t (UTF-16 on Windows; off Windows UTF-32, turned
// into UTF-8 for the kernel).
using WideChar = wchar_t;

// Room for a name in a caller's name buffer, in wide characters (the platform path limit).
inline constexpr uint32_t SVC_NAME_CAPACITY = 260;

// FileOpen modes.
inline constexpr uint32_t SVC_OPEN_READ = 0;
inline constexpr uint32_t SVC_OPEN_WRITE = 1;
inline constexpr uint32_t SVC_OPEN_READ_WRITE = 2;
// FileSeek origins.
inline constexpr uint32_t SVC_SEEK_START = 0;
inline constexpr uint32_t SVC_SEEK_CURRENT = 1;
inline constexpr uint32_t SVC_SEEK_END = 2;
// Wait results (the table's own numbers; platform codes are translated).
inline constexpr uint32_t SVC_WAIT_SIGNALLED = 0;
inline constexpr uint32_t SVC_WAIT_FAILED = 1;
inline constexpr uint32_t SVC_WAIT_TIMEOUT = 2;
inline constexpr uint32_t SVC_WAIT_ABANDONED = 3;
// Waits without limit.
inline constexpr uint32_t SVC_WAIT_FOREVER = 0xFFFFFFFFu;
// Positions and lengths are 32-bit quantities: no slot reports, reaches or reads past this one, so that
// a file of 4 GiB or more is refused (its length fails, reading stops there) instead of wrapping.
inline constexpr int64_t SVC_POSITION_LIMIT = int64_t{1} << 32;
// The failure value of every slot that returns a position or a count.
inline constexpr int32_t SVC_FAILED = -1;
// A private temporary file (FileCreateTemp without a name buffer) holds its tail in a buffer of
// SVC_TEMP_BUFFER_FIRST bytes inside its record; when that is full and no kernel file exists yet, the
// tail moves to a block of SVC_TEMP_BUFFER_SIZE bytes (when that block cannot be had, the tail is handed
// over instead). Its kernel file appears at the first hand-over: a write past the buffer, a write
// anywhere but the end, FileSetLength, or FileGetTimes; so a file that is only appended to and read,
// and never grows past SVC_TEMP_BUFFER_SIZE bytes, is never seen by the file system. From then on the
// kernel gets the tail a buffer-full at a time. Seeks, lengths, appends and reads of the tail make no system call.
// Worst case, a private file holds SVC_TEMP_BUFFER_FIRST + SVC_TEMP_BUFFER_SIZE bytes of buffers (320
// KiB); a token stream spills through at most three of them (codes, page index, payloads), so 960 KiB
// per stream, and the process keeps two record blocks and one grown block back for the next files.
inline constexpr uint32_t SVC_TEMP_BUFFER_FIRST = 64 * 1024;
inline constexpr uint32_t SVC_TEMP_BUFFER_SIZE = 256 * 1024;
// MemAlloc fill values: 0 zero-fills, 1 to 255 fill with that byte, anything else leaves the block as it is.
inline constexpr int32_t MEM_FILL_ZERO = 0;
inline constexpr int32_t MEM_FILL_NONE = -1;

struct SystemServices;
using SvcTable = const SystemServices*;

// The table: a leading word that no operation reads (slot 0), then 28 slots in this fixed order.
// The leading word is pointer-sized so that slot N is entry N of an array of pointers on every target.
struct SystemServices {
  uintptr_t Leading;  // slot 0: always 0

  // 1: opens an existing file (mode SVC_OPEN_*); any other mode gives null without touching the file
  // system. The record owns no name. Null on failure.
  FileRecord*(ZEMA_CDECL* FileOpen)(SvcTable, const WideChar* name, uint32_t mode);
  // 2: closes the handle, deletes an owned name's file and frees the copy, frees the record. Every step
  // is attempted; the record is gone whatever the result. 0 only if every step succeeded.
  int32_t(ZEMA_CDECL* FileClose)(SvcTable, FileRecord* file);
  // 3: the file's length in bytes, or -1 (also for a file of SVC_POSITION_LIMIT bytes or more).
  int32_t(ZEMA_CDECL* FileGetLength)(SvcTable, FileRecord* file);
  // 4: cuts or extends the file to length and moves back to the old position, even past the new end.
  // 1 on success, 0 on failure.
  int32_t(ZEMA_CDECL* FileSetLength)(SvcTable, FileRecord* file, uint32_t length);
  // 5: moves by distance from origin (SVC_SEEK_*); the new position from the start, or -1. Any other
  // origin, or a position below 0 or at SVC_POSITION_LIMIT or beyond, gives -1 without moving.
  int32_t(ZEMA_CDECL* FileSeek)(SvcTable, FileRecord* file, int32_t distance, uint32_t origin);
  // 6: one read of up to count bytes; the count read (0 at the end of the file), or -1. A short count is
  // not an error at this level. A read never passes SVC_POSITION_LIMIT: one that would stops there, and
  // one that starts there or beyond gives -1.
  int32_t(ZEMA_CDECL* FileRead)(SvcTable, FileRecord* file, void* destination, uint32_t count);
  // 7: one write of count bytes; the count written, or -1.
  int32_t(ZEMA_CDECL* FileWrite)(SvcTable, FileRecord* file, const void* source, uint32_t count);
  // 8: an empty name buffer gets a fresh temporary name (as FileCreateTemp) and the file is made
  // temporary; otherwise the named file is created or truncated. Opened for reading and writing. The
  // record never owns the name. Null on failure.
  FileRecord*(ZEMA_CDECL* FileCreate)(SvcTable, WideChar* nameBuffer);
  // 9: deletes the named file; 1 or 0.
  int32_t(ZEMA_CDECL* FileDelete)(SvcTable, const WideChar* name);
  // 10: a fresh file named "sos..." in the system temporary directory, opened for reading and writing.
  // With a name buffer (SVC_NAME_CAPACITY characters) the file is made at once, its name is written
  // there and it survives FileClose. With null the file is private: the record owns it, FileClose
  // deletes it, and only its record ever writes it, so both platforms keep its position, length and
  // newest bytes in the record (SVC_TEMP_BUFFER_FIRST above gives the limits) and make the kernel's file, in the
  // directory fixed at this call, only when bytes first leave that buffer. Results stay as above; a
  // slot that must hand held bytes over and cannot (the creation of the file included) fails with
  // nothing lost, and FileClose drops them with the file. Such a record serves one thread at a time.
  // Null on failure.
  FileRecord*(ZEMA_CDECL* FileCreateTemp)(SvcTable, WideChar* nameBuffer);
  // 11: always 0.
  int32_t(ZEMA_CDECL* Constant11)(SvcTable);
  // 12: the file's creation, last-access and last-write times in local time; each output may be null.
  // 1 on success; 0 as soon as a step fails (outputs filled before keep their values).
  int32_t(ZEMA_CDECL* FileGetTimes)(SvcTable, FileRecord* file, FileDateTime* creation,
                                    FileDateTime* lastAccess, FileDateTime* lastWrite);
  // 13: sets the given times (local time; null leaves a time unchanged) on the named file. 1 or 0. A time
  // the platform cannot set fails the call rather than being dropped (POSIX: the creation time).
  int32_t(ZEMA_CDECL* FileSetTimes)(SvcTable, const WideChar* name, const FileDateTime* creation,
                                    const FileDateTime* lastAccess, const FileDateTime* lastWrite);
  // 14: a block of count bytes, filled by the fill rule (MEM_FILL_*), or null.
  void*(ZEMA_CDECL* MemAlloc)(SvcTable, uint32_t count, int32_t fill);
  // 15: the block resized, possibly moved, with its contents kept up to the smaller size; null when no
  // block of the new size can be had (the old block then stays valid).
  void*(ZEMA_CDECL* MemRealloc)(SvcTable, void* block, uint32_t count);
  // 16: frees the block; 0 on success, non-zero on failure.
  int32_t(ZEMA_CDECL* MemFree)(SvcTable, void* block);
  // 17: an unnamed mutex not owned by the caller, or null.
  SyncRecord*(ZEMA_CDECL* MutexCreate)(SvcTable);
  // 18: closes the handle and frees the record, both attempted; 0 only if both succeeded.
  int32_t(ZEMA_CDECL* MutexClose)(SvcTable, SyncRecord* sync);
  // 19: waits up to timeout milliseconds (SVC_WAIT_FOREVER: no limit); a SVC_WAIT_* result.
  uint32_t(ZEMA_CDECL* MutexWait)(SvcTable, SyncRecord* sync, uint32_t timeout);
  // 20: non-zero on success, 0 on failure.
  int32_t(ZEMA_CDECL* MutexRelease)(SvcTable, SyncRecord* sync);
  // 21: an unnamed semaphore with the given counts, or null.
  SyncRecord*(ZEMA_CDECL* SemaphoreCreate)(SvcTable, int32_t initial, int32_t maximum);
  // 22: as MutexClose (the same operation).
  int32_t(ZEMA_CDECL* SemaphoreClose)(SvcTable, SyncRecord* sync);
  // 23: as MutexWait (the same operation).
  uint32_t(ZEMA_CDECL* SemaphoreWait)(SvcTable, SyncRecord* sync, uint32_t timeout);
  // 24: releases by one; non-zero on success, 0 on failure.
  int32_t(ZEMA_CDECL* SemaphoreRelease)(SvcTable, SyncRecord* sync);
  // 25 to 28: constants 1, 0, 2, 0.
  int32_t(ZEMA_CDECL* Constant25)(SvcTable);
  int32_t(ZEMA_CDECL* Constant26)(SvcTable);
  int32_t(ZEMA_CDECL* Constant27)(SvcTable);
  int32_t(ZEMA_CDECL* Constant28)(SvcTable);
};

// Slot N sits at entry N of the table seen as an array of pointer-sized words.
static_assert(sizeof(SystemServices) == 29 * sizeof(void*), "a leading word and 28 slots");
static_assert(offsetof(SystemServices, FileOpen) == 1 * sizeof(void*));
static_assert(offsetof(SystemServices, FileSeek) == 5 * sizeof(void*));
static_assert(offsetof(SystemServices, FileCreateTemp) == 10 * sizeof(void*));
static_assert(offsetof(SystemServices, MemAlloc) == 14 * sizeof(void*));
static_assert(offsetof(SystemServices, MemFree) == 16 * sizeof(void*));
static_assert(offsetof(SystemServices, SemaphoreRelease) == 24 * sizeof(void*));
static_assert(offsetof(SystemServices, Constant28) == 28 * sizeof(void*));

// The library's one constant instance for this platform (POSIX or Win32).
const SystemServices* GetSystemServices();

}  // namespace zema
