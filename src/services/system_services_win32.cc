// The system services table on Win32: each slot is one or a few kernel calls with fixed flags.
// Records come from the global heap; every failure is reported by the slot's result alone, and a null
// record or name fails the slot as on every platform. Private temporary files (FileCreateTemp without
// a name buffer) are buffered in their records (buffered_temp_file.h); every other file is its handle
// and the position it has reached, kept so that reads can stop at SVC_POSITION_LIMIT without asking
// the kernel (the record owns the handle: nothing else moves its pointer).
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "services/buffered_temp_file.h"
#include "services/calendar_fields.h"
#include "services/system_services.h"
#include "services/temp_file_kernel.h"
#include "services/win32_records.h"

namespace zema {
namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
using PrivateBlocks = services::PrivateTempBlocks<FileRecord>;

// Wraps an open handle in a new record; on failure closes the handle and gives null.
FileRecord* WrapFile(HANDLE handle) {
  auto* file = static_cast<FileRecord*>(GlobalAlloc(GMEM_FIXED, sizeof(FileRecord)));
  if (file == nullptr) {
    CloseHandle(handle);
    return nullptr;
  }
  *file = FileRecord{handle, 0, nullptr};
  return file;
}

SyncRecord* WrapSync(HANDLE handle) {
  if (handle == nullptr) return nullptr;
  auto* sync = static_cast<SyncRecord*>(GlobalAlloc(GMEM_FIXED, sizeof(SyncRecord)));
  if (sync == nullptr) {
    CloseHandle(handle);
    return nullptr;
  }
  sync->Handle = handle;
  return sync;
}

// The system temporary directory, with its trailing separator.
bool TempDirectory(WideChar (&directory)[SVC_NAME_CAPACITY]) {
  const DWORD length = GetTempPathW(SVC_NAME_CAPACITY, directory);
  // A result at or above the capacity is the size the directory would need: it does not fit.
  return length != 0 && length < SVC_NAME_CAPACITY;
}

// A fresh "sos" name in the temporary directory; the platform creates the empty file with it.
bool MakeTempName(WideChar (&name)[SVC_NAME_CAPACITY]) {
  WideChar directory[SVC_NAME_CAPACITY];
  return TempDirectory(directory) && GetTempFileNameW(directory, L"sos", 0, name) != 0;
}

// Copies a name that fits SVC_NAME_CAPACITY characters, its terminator included.
void CopyName(WideChar* destination, const WideChar* name) {
  std::memcpy(destination, name, (std::wcslen(name) + 1) * sizeof(WideChar));
}

HANDLE CreateTemporary(const WideChar* name) {
  return CreateFileW(name, kReadWrite, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY,
                     nullptr);
}

FileRecord* ZEMA_CDECL FileOpen(SvcTable, const WideChar* name, uint32_t mode) {
  DWORD access = 0;
  switch (mode) {
    case SVC_OPEN_READ: access = GENERIC_READ; break;
    case SVC_OPEN_WRITE: access = GENERIC_WRITE; break;
    case SVC_OPEN_READ_WRITE: access = kReadWrite; break;
    default: return nullptr;
  }
  if (name == nullptr) return nullptr;
  HANDLE handle = CreateFileW(name, access, kShareReadWrite, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return WrapFile(handle);
}

int32_t ZEMA_CDECL FileClose(SvcTable, FileRecord* file) {
  if (file == nullptr) return 1;
  if (file->Buffered != nullptr) return PrivateBlocks::Close(file) ? 0 : 1;
  const bool closed = CloseHandle(file->Handle) != 0;
  const bool freed = GlobalFree(file) == nullptr;
  return closed && freed ? 0 : 1;
}

int32_t ZEMA_CDECL FileGetLength(SvcTable, FileRecord* file) {
  if (file == nullptr) return SVC_FAILED;
  int64_t length = -1;
  if (file->Buffered != nullptr) {
    length = file->Buffered->Length;
  } else {
    LARGE_INTEGER size;
    if (GetFileSizeEx(file->Handle, &size)) length = size.QuadPart;
  }
  if (length < 0 || length >= SVC_POSITION_LIMIT) return SVC_FAILED;
  return static_cast<int32_t>(static_cast<uint32_t>(length));
}

// Moves to an unsigned 32-bit position from the start (a zero high word keeps 2 to 4 GiB reachable);
// true only if the pointer ends exactly there.
bool MoveTo(HANDLE handle, DWORD position) {
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD reached = SetFilePointer(handle, static_cast<LONG>(position), &high, FILE_BEGIN);
  return GetLastError() == NO_ERROR && reached == position && high == 0;
}

int32_t ZEMA_CDECL FileSetLength(SvcTable, FileRecord* file, uint32_t length) {
  if (file == nullptr) return 0;
  if (file->Buffered != nullptr) return services::SetLengthBuffered(file->Buffered, length) ? 1 : 0;
  const DWORD remembered = SetFilePointer(file->Handle, 0, nullptr, FILE_CURRENT);
  if (remembered == INVALID_SET_FILE_POINTER) return 0;
  const bool cut = MoveTo(file->Handle, length) && SetEndOfFile(file->Handle) != 0;
  // The old position is restored whatever happened, even when it now lies past the end.
  const bool back = MoveTo(file->Handle, remembered);
  return cut && back ? 1 : 0;
}

int32_t ZEMA_CDECL FileSeek(SvcTable, FileRecord* file, int32_t distance, uint32_t origin) {
  DWORD method = 0;
  switch (origin) {
    case SVC_SEEK_START: method = FILE_BEGIN; break;
    case SVC_SEEK_CURRENT: method = FILE_CURRENT; break;
    case SVC_SEEK_END: method = FILE_END; break;
    default: return SVC_FAILED;
  }
  if (file == nullptr) return SVC_FAILED;
  if (file->Buffered != nullptr) {
    const int64_t position = services::SeekBuffered(file->Buffered, distance, origin);
    return position < 0 ? SVC_FAILED : static_cast<int32_t>(static_cast<uint32_t>(position));
  }
  LARGE_INTEGER move, reached;
  move.QuadPart = distance;
  if (!SetFilePointerEx(file->Handle, move, &reached, method)) return SVC_FAILED;
  if (reached.QuadPart >= SVC_POSITION_LIMIT) {
    // Not reachable through 32-bit positions: back to where the record was.
    LARGE_INTEGER back;
    back.QuadPart = file->Position;
    (void)SetFilePointerEx(file->Handle, back, nullptr, FILE_BEGIN);
    return SVC_FAILED;
  }
  file->Position = reached.QuadPart;
  return static_cast<int32_t>(static_cast<uint32_t>(reached.QuadPart));
}

int32_t ZEMA_CDECL FileRead(SvcTable, FileRecord* file, void* destination, uint32_t count) {
  if (file == nullptr || (destination == nullptr && count != 0)) return SVC_FAILED;
  if (file->Buffered != nullptr) return services::ReadBuffered(file->Buffered, destination, count);
  if (file->Position >= SVC_POSITION_LIMIT) return SVC_FAILED;
  if (count > SVC_POSITION_LIMIT - file->Position) count = static_cast<uint32_t>(SVC_POSITION_LIMIT - file->Position);
  DWORD done = 0;
  const bool ok = ReadFile(file->Handle, destination, count, &done, nullptr) != 0;
  file->Position += done;
  return ok ? static_cast<int32_t>(done) : SVC_FAILED;
}

int32_t ZEMA_CDECL FileWrite(SvcTable, FileRecord* file, const void* source, uint32_t count) {
  if (file == nullptr || (source == nullptr && count != 0)) return SVC_FAILED;
  if (file->Buffered != nullptr) return services::WriteBuffered(file->Buffered, source, count);
  DWORD done = 0;
  const bool ok = WriteFile(file->Handle, source, count, &done, nullptr) != 0;
  file->Position += done;
  return ok ? static_cast<int32_t>(done) : SVC_FAILED;
}

FileRecord* ZEMA_CDECL FileCreate(SvcTable, WideChar* nameBuffer) {
  if (nameBuffer == nullptr) return nullptr;
  const bool temporary = nameBuffer[0] == L'\0';
  if (temporary) {
    WideChar name[SVC_NAME_CAPACITY];
    if (!MakeTempName(name)) return nullptr;
    CopyName(nameBuffer, name);
  }
  HANDLE handle = CreateFileW(nameBuffer, kReadWrite, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              temporary ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL, nullptr);
  FileRecord* file = handle == INVALID_HANDLE_VALUE ? nullptr : WrapFile(handle);
  if (file == nullptr && temporary) {
    // The caller gets no file, so the empty one made with the name goes too.
    DeleteFileW(nameBuffer);
    nameBuffer[0] = L'\0';
  }
  return file;
}

int32_t ZEMA_CDECL FileDelete(SvcTable, const WideChar* name) { return name != nullptr && DeleteFileW(name) ? 1 : 0; }

// The record of a private temporary file: its directory is fixed now, its file made when bytes first
// leave memory.
FileRecord* NewPrivateTemp() {
  services::TempFileKernel kernel;
  kernel.Handle = INVALID_HANDLE_VALUE;
  kernel.Name[0] = L'\0';
  if (!TempDirectory(kernel.Directory)) return nullptr;
  PrivateBlocks::Block* block = PrivateBlocks::Take(kernel);
  if (block == nullptr) return nullptr;
  block->Head = FileRecord{INVALID_HANDLE_VALUE, 0, &block->State};
  return &block->Head;
}

FileRecord* ZEMA_CDECL FileCreateTemp(SvcTable, WideChar* nameBuffer) {
  if (nameBuffer == nullptr) return NewPrivateTemp();
  // The name is given out, so the file is made at once.
  WideChar name[SVC_NAME_CAPACITY];
  if (!MakeTempName(name)) return nullptr;
  HANDLE handle = CreateTemporary(name);
  FileRecord* file = handle == INVALID_HANDLE_VALUE ? nullptr : WrapFile(handle);
  if (file == nullptr) {
    // No record, no file: the handle is already closed.
    DeleteFileW(name);
    return nullptr;
  }
  CopyName(nameBuffer, name);
  return file;
}

void ToDateTime(const SYSTEMTIME& time, FileDateTime& out) {
  out.Year = time.wYear;
  out.Month = static_cast<uint8_t>(time.wMonth);
  out.Day = static_cast<uint8_t>(time.wDay);
  out.Hour = static_cast<uint8_t>(time.wHour);
  out.Minute = static_cast<uint8_t>(time.wMinute);
  out.Second = static_cast<uint8_t>(time.wSecond);
  out.Hundredths = static_cast<uint8_t>(time.wMilliseconds / 10);
}

int32_t ZEMA_CDECL FileGetTimes(SvcTable, FileRecord* file, FileDateTime* creation, FileDateTime* lastAccess,
                                FileDateTime* lastWrite) {
  if (file == nullptr) return 0;
  // Bytes still held back count as written: the kernel must have them (and the file) before it is asked.
  if (file->Buffered != nullptr && !services::FlushBuffered(file->Buffered)) return 0;
  HANDLE handle = file->Buffered != nullptr ? static_cast<HANDLE>(file->Buffered->Kernel.Handle) : file->Handle;
  FILETIME times[3];
  if (!GetFileTime(handle, &times[0], &times[1], &times[2])) return 0;
  FileDateTime* outputs[3] = {creation, lastAccess, lastWrite};
  for (int i = 0; i < 3; ++i) {
    if (outputs[i] == nullptr) continue;
    FILETIME local;
    SYSTEMTIME calendar;
    if (!FileTimeToLocalFileTime(&times[i], &local) || !FileTimeToSystemTime(&local, &calendar)) return 0;
    ToDateTime(calendar, *outputs[i]);
  }
  return 1;
}

// Local calendar fields to a universal file time; false for fields that name no time.
bool ToFileTime(const FileDateTime& in, FILETIME& out) {
  if (!services::NamesATime(in)) return false;
  SYSTEMTIME calendar{};
  calendar.wYear = in.Year;
  calendar.wMonth = in.Month;
  calendar.wDay = in.Day;
  calendar.wHour = in.Hour;
  calendar.wMinute = in.Minute;
  calendar.wSecond = in.Second;
  calendar.wMilliseconds = static_cast<WORD>(in.Hundredths * 10);
  FILETIME local;
  return SystemTimeToFileTime(&calendar, &local) && LocalFileTimeToFileTime(&local, &out);
}

int32_t ZEMA_CDECL FileSetTimes(SvcTable, const WideChar* name, const FileDateTime* creation,
                                const FileDateTime* lastAccess, const FileDateTime* lastWrite) {
  const FileDateTime* inputs[3] = {creation, lastAccess, lastWrite};
  FILETIME times[3];
  const FILETIME* given[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    if (inputs[i] == nullptr) continue;
    if (!ToFileTime(*inputs[i], times[i])) return 0;
    given[i] = &times[i];
  }
  if (name == nullptr) return 0;
  HANDLE handle = CreateFileW(name, GENERIC_WRITE, kShareReadWrite, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  const bool set = SetFileTime(handle, given[0], given[1], given[2]) != 0;
  const bool closed = CloseHandle(handle) != 0;
  return set && closed ? 1 : 0;
}

void* ZEMA_CDECL MemAlloc(SvcTable, uint32_t count, int32_t fill) {
  void* block = GlobalAlloc(fill == MEM_FILL_ZERO ? GMEM_FIXED | GMEM_ZEROINIT : GMEM_FIXED, count);
  if (block != nullptr && fill >= 1 && fill <= 255) std::memset(block, fill, count);
  return block;
}

void* ZEMA_CDECL MemRealloc(SvcTable, void* block, uint32_t count) {
  if (block == nullptr) return nullptr;
  if (void* resized = GlobalReAlloc(block, count, 0)) return resized;
  // A fixed block that cannot grow in place: move the contents to a new one.
  void* fresh = GlobalAlloc(GMEM_FIXED, count);
  if (fresh == nullptr) return nullptr;
  SetLastError(NO_ERROR);
  const SIZE_T oldSize = GlobalSize(block);
  // A size of 0 with an error is a block the heap does not know: it is left alone. An empty block of
  // our own is freed like any other, so that it does not leak.
  if (oldSize == 0 && GetLastError() != NO_ERROR) return fresh;
  std::memcpy(fresh, block, std::min<SIZE_T>(oldSize, count));
  if (GlobalFree(block) != nullptr) {
    GlobalFree(fresh);
    return nullptr;
  }
  return fresh;
}

int32_t ZEMA_CDECL MemFree(SvcTable, void* block) {
  return GlobalFree(block) == nullptr ? 0 : static_cast<int32_t>(reinterpret_cast<intptr_t>(block));
}

SyncRecord* ZEMA_CDECL MutexCreate(SvcTable) { return WrapSync(CreateMutexW(nullptr, FALSE, nullptr)); }

int32_t ZEMA_CDECL SyncClose(SvcTable, SyncRecord* sync) {
  if (sync == nullptr) return 1;
  const bool closed = CloseHandle(sync->Handle) != 0;
  const bool freed = GlobalFree(sync) == nullptr;
  return closed && freed ? 0 : 1;
}

uint32_t ZEMA_CDECL SyncWait(SvcTable, SyncRecord* sync, uint32_t timeout) {
  if (sync == nullptr) return SVC_WAIT_FAILED;
  switch (WaitForSingleObject(sync->Handle, timeout)) {
    case WAIT_OBJECT_0: return SVC_WAIT_SIGNALLED;
    case WAIT_TIMEOUT: return SVC_WAIT_TIMEOUT;
    case WAIT_ABANDONED: return SVC_WAIT_ABANDONED;
    default: return SVC_WAIT_FAILED;
  }
}

int32_t ZEMA_CDECL MutexRelease(SvcTable, SyncRecord* sync) {
  return sync != nullptr && ReleaseMutex(sync->Handle) ? 1 : 0;
}

SyncRecord* ZEMA_CDECL SemaphoreCreate(SvcTable, int32_t initial, int32_t maximum) {
  return WrapSync(CreateSemaphoreW(nullptr, initial, maximum, nullptr));
}

int32_t ZEMA_CDECL SemaphoreRelease(SvcTable, SyncRecord* sync) {
  return sync != nullptr && ReleaseSemaphore(sync->Handle, 1, nullptr) ? 1 : 0;
}

template <int32_t Value>
int32_t ZEMA_CDECL Constant(SvcTable) {
  return Value;
}

constexpr SystemServices kWin32Services = {
    .Leading = 0,
    .FileOpen = FileOpen,
    .FileClose = FileClose,
    .FileGetLength = FileGetLength,
    .FileSetLength = FileSetLength,
    .FileSeek = FileSeek,
    .FileRead = FileRead,
    .FileWrite = FileWrite,
    .FileCreate = FileCreate,
    .FileDelete = FileDelete,
    .FileCreateTemp = FileCreateTemp,
    .Constant11 = Constant<0>,
    .FileGetTimes = FileGetTimes,
    .FileSetTimes = FileSetTimes,
    .MemAlloc = MemAlloc,
    .MemRealloc = MemRealloc,
    .MemFree = MemFree,
    .MutexCreate = MutexCreate,
    .MutexClose = SyncClose,
    .MutexWait = SyncWait,
    .MutexRelease = MutexRelease,
    .SemaphoreCreate = SemaphoreCreate,
    .SemaphoreClose = SyncClose,
    .SemaphoreWait = SyncWait,
    .SemaphoreRelease = SemaphoreRelease,
    .Constant25 = Constant<1>,
    .Constant26 = Constant<0>,
    .Constant27 = Constant<2>,
    .Constant28 = Constant<0>,
};

}  // namespace

const SystemServices* GetSystemServices() { return &kWin32Services; }

}  // namespace zema
