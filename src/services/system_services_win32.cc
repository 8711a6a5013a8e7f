// The system services table on Win32: each slot is one or a few kernel calls with fixed flags.
// Records come from the global heap; every failure is reported by the slot's result alone.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "services/system_services.h"
#include "services/win32_records.h"

namespace zema {
namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr SIZE_T kNameBytes = SVC_NAME_CAPACITY * sizeof(WideChar);

// Wraps an open handle in a new record; on failure closes the handle and gives null.
FileRecord* WrapFile(HANDLE handle, WideChar* ownedName) {
  auto* file = static_cast<FileRecord*>(GlobalAlloc(GMEM_FIXED, sizeof(FileRecord)));
  if (file == nullptr) {
    CloseHandle(handle);
    return nullptr;
  }
  file->Handle = handle;
  file->OwnedName = ownedName;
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

// A fresh "sos" name in the temporary directory; the platform creates the empty file with it.
bool MakeTempName(WideChar (&name)[SVC_NAME_CAPACITY]) {
  WideChar directory[SVC_NAME_CAPACITY];
  const DWORD length = GetTempPathW(SVC_NAME_CAPACITY, directory);
  // A result at or above the capacity is the size the directory would need: it does not fit.
  if (length == 0 || length >= SVC_NAME_CAPACITY) return false;
  return GetTempFileNameW(directory, L"sos", 0, name) != 0;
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
  HANDLE handle = CreateFileW(name, access, kShareReadWrite, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return WrapFile(handle, nullptr);
}

int32_t ZEMA_CDECL FileClose(SvcTable, FileRecord* file) {
  bool ok = CloseHandle(file->Handle) != 0;
  if (file->OwnedName != nullptr) {
    ok = DeleteFileW(file->OwnedName) != 0 && ok;
    ok = GlobalFree(file->OwnedName) == nullptr && ok;
  }
  ok = GlobalFree(file) == nullptr && ok;
  return ok ? 0 : 1;
}

int32_t ZEMA_CDECL FileGetLength(SvcTable, FileRecord* file) {
  const DWORD length = GetFileSize(file->Handle, nullptr);
  return length == INVALID_FILE_SIZE ? SVC_FAILED : static_cast<int32_t>(length);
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
  const DWORD position = SetFilePointer(file->Handle, distance, nullptr, method);
  return position == INVALID_SET_FILE_POINTER ? SVC_FAILED : static_cast<int32_t>(position);
}

int32_t ZEMA_CDECL FileRead(SvcTable, FileRecord* file, void* destination, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(file->Handle, destination, count, &done, nullptr)) return SVC_FAILED;
  return static_cast<int32_t>(done);
}

int32_t ZEMA_CDECL FileWrite(SvcTable, FileRecord* file, const void* source, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(file->Handle, source, count, &done, nullptr)) return SVC_FAILED;
  return static_cast<int32_t>(done);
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
  FileRecord* file = handle == INVALID_HANDLE_VALUE ? nullptr : WrapFile(handle, nullptr);
  if (file == nullptr && temporary) {
    // The caller gets no file, so the empty one made with the name goes too.
    DeleteFileW(nameBuffer);
    nameBuffer[0] = L'\0';
  }
  return file;
}

int32_t ZEMA_CDECL FileDelete(SvcTable, const WideChar* name) { return DeleteFileW(name) ? 1 : 0; }

FileRecord* ZEMA_CDECL FileCreateTemp(SvcTable, WideChar* nameBuffer) {
  WideChar name[SVC_NAME_CAPACITY];
  if (!MakeTempName(name)) return nullptr;
  HANDLE handle = CreateTemporary(name);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  WideChar* ownedName = nullptr;
  if (nameBuffer == nullptr) {
    ownedName = static_cast<WideChar*>(GlobalAlloc(GMEM_FIXED, kNameBytes));
    if (ownedName == nullptr) {
      CloseHandle(handle);
      DeleteFileW(name);
      return nullptr;
    }
    CopyName(ownedName, name);
  }
  FileRecord* file = WrapFile(handle, ownedName);
  if (file == nullptr) {
    // No record, no file: the handle is already closed.
    DeleteFileW(name);
    if (ownedName != nullptr) GlobalFree(ownedName);
    return nullptr;
  }
  if (nameBuffer != nullptr) CopyName(nameBuffer, name);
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
  FILETIME times[3];
  if (!GetFileTime(file->Handle, &times[0], &times[1], &times[2])) return 0;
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
  const bool closed = CloseHandle(sync->Handle) != 0;
  const bool freed = GlobalFree(sync) == nullptr;
  return closed && freed ? 0 : 1;
}

uint32_t ZEMA_CDECL SyncWait(SvcTable, SyncRecord* sync, uint32_t timeout) {
  switch (WaitForSingleObject(sync->Handle, timeout)) {
    case WAIT_OBJECT_0: return SVC_WAIT_SIGNALLED;
    case WAIT_TIMEOUT: return SVC_WAIT_TIMEOUT;
    case WAIT_ABANDONED: return SVC_WAIT_ABANDONED;
    default: return SVC_WAIT_FAILED;
  }
}

int32_t ZEMA_CDECL MutexRelease(SvcTable, SyncRecord* sync) { return ReleaseMutex(sync->Handle); }

SyncRecord* ZEMA_CDECL SemaphoreCreate(SvcTable, int32_t initial, int32_t maximum) {
  return WrapSync(CreateSemaphoreW(nullptr, initial, maximum, nullptr));
}

int32_t ZEMA_CDECL SemaphoreRelease(SvcTable, SyncRecord* sync) {
  return ReleaseSemaphore(sync->Handle, 1, nullptr);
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
