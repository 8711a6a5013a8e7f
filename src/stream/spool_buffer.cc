#include "stream/spool_buffer.h"

namespace zema {

namespace {

// The spill file's length, asked of the file each time.
SpoolStatus GetFileLength(SpoolBuffer* spool, uint32_t* fileLength) {
  const SystemServices* svc = spool->Services;
  const int32_t length = svc->FileGetLength(svc, spool->SpillFile);
  if (length == SVC_FAILED) return SPOOL_IO_ERROR;
  *fileLength = static_cast<uint32_t>(length);
  return SPOOL_OK;
}

// Writes count bytes at the end of the spill file. A short count is a failure too: the bytes not written
// would be missing from the file while the spool counts them.
SpoolStatus WriteFileEnd(SpoolBuffer* spool, const void* source, uint32_t count) {
  const SystemServices* svc = spool->Services;
  if (svc->FileSeek(svc, spool->SpillFile, 0, SVC_SEEK_END) == SVC_FAILED) return SPOOL_IO_ERROR;
  const int32_t put = svc->FileWrite(svc, spool->SpillFile, source, count);
  return put == static_cast<int32_t>(count) ? SPOOL_OK : SPOOL_IO_ERROR;
}

// Reads exactly count bytes at position of the spill file into destination.
SpoolStatus ReadFileAt(SpoolBuffer* spool, uint32_t position, void* destination, uint32_t count) {
  const SystemServices* svc = spool->Services;
  if (svc->FileSeek(svc, spool->SpillFile, static_cast<int32_t>(position), SVC_SEEK_START) == SVC_FAILED) {
    return SPOOL_IO_ERROR;
  }
  const int32_t got = svc->FileRead(svc, spool->SpillFile, destination, count);
  return got == static_cast<int32_t>(count) ? SPOOL_OK : SPOOL_IO_ERROR;
}

// Fills the window with count bytes of the spill file from start. A read that fails may already have
// overwritten part of the window, whose bytes then copy nothing: the window is emptied at the end of the
// data instead (the file holds all of it whenever a window is loaded), which keeps every invariant, and
// the next append fills it again. A failed seek leaves the window as it was.
SpoolStatus LoadWindow(SpoolBuffer* spool, uint32_t start, uint32_t count) {
  const SystemServices* svc = spool->Services;
  if (svc->FileSeek(svc, spool->SpillFile, static_cast<int32_t>(start), SVC_SEEK_START) == SVC_FAILED) {
    return SPOOL_IO_ERROR;
  }
  if (svc->FileRead(svc, spool->SpillFile, spool->Window, count) != static_cast<int32_t>(count)) {
    spool->WindowStart = spool->Length;
    spool->WindowFill = 0;
    return SPOOL_IO_ERROR;
  }
  spool->WindowStart = start;
  spool->WindowFill = count;
  return SPOOL_OK;
}

// Writes the pending bytes (in the window, not yet in the file) to the file; *fileLength becomes Length.
SpoolStatus FlushSpoolTail(SpoolBuffer* spool, uint32_t* fileLength) {
  const uint32_t flushed = *fileLength;
  // A file of another length than the spool wrote holds bytes it never accounted for (a write that
  // failed part way): appending behind them would put later data in the wrong place, and the bytes that
  // seem to be there would be taken for data that is still pending in the window.
  if (flushed != spool->SpilledLength) return SPOOL_IO_ERROR;
  const uint32_t pending = spool->Length - flushed;
  if (pending == 0) return SPOOL_OK;
  // Pending bytes are always the end of the window's data; anything else means the file lost bytes.
  if (pending > spool->WindowFill || spool->WindowStart + spool->WindowFill != spool->Length) {
    return SPOOL_IO_ERROR;
  }
  const SpoolStatus status = WriteFileEnd(spool, spool->Window + spool->WindowFill - pending, pending);
  if (status != SPOOL_OK) return status;
  *fileLength = flushed + pending;
  spool->SpilledLength = *fileLength;
  return SPOOL_OK;
}

// The file length after making the file hold every byte appended so far.
SpoolStatus FlushAll(SpoolBuffer* spool, uint32_t* fileLength) {
  const SpoolStatus status = GetFileLength(spool, fileLength);
  return status == SPOOL_OK ? FlushSpoolTail(spool, fileLength) : status;
}

}  // namespace

SpoolStatus CreateSpool(const SystemServices* services, uint32_t capacity, SpoolBuffer** out) {
  if (out == nullptr || services == nullptr || capacity < 2) return SPOOL_BAD_ARGUMENT;
  auto* spool = static_cast<SpoolBuffer*>(services->MemAlloc(services, sizeof(SpoolBuffer), MEM_FILL_NONE));
  if (spool == nullptr) return SPOOL_NO_MEMORY;
  auto* window = static_cast<uint8_t*>(services->MemAlloc(services, capacity, MEM_FILL_NONE));
  if (window == nullptr) {
    (void)services->MemFree(services, spool);
    return SPOOL_NO_MEMORY;
  }
  *spool = SpoolBuffer{services, window, capacity, 0, 0, 0, nullptr, 0};
  *out = spool;
  return SPOOL_OK;
}

SpoolStatus DestroySpool(SpoolBuffer* spool) {
  if (spool == nullptr) return SPOOL_BAD_ARGUMENT;
  const SystemServices* svc = spool->Services;
  // Every step is attempted: the caller may not touch the spool again, so nothing may stay behind.
  SpoolStatus status = SPOOL_OK;
  if (spool->SpillFile != nullptr) {
    if (svc->FileClose(svc, spool->SpillFile) != 0) status = SPOOL_IO_ERROR;
    spool->SpillFile = nullptr;
  }
  if (spool->Window != nullptr && svc->MemFree(svc, spool->Window) != 0 && status == SPOOL_OK) {
    status = SPOOL_NO_MEMORY;
  }
  if (svc->MemFree(svc, spool) != 0 && status == SPOOL_OK) status = SPOOL_NO_MEMORY;
  return status;
}

SpoolStatus AppendSpoolSlow(SpoolBuffer* spool, uint32_t count, const void* source) {
  if (spool == nullptr) return SPOOL_BAD_ARGUMENT;
  if (count == 0) return SPOOL_OK;
  if (source == nullptr || count > SPOOL_MAX_LENGTH - spool->Length) return SPOOL_BAD_ARGUMENT;
  // The inline path took every in-window append: this one spills.

  if (spool->SpillFile == nullptr) {
    // Without a name buffer the record owns the name, so closing the file deletes it.
    const SystemServices* svc = spool->Services;
    FileRecord* file = svc->FileCreateTemp(svc, nullptr);
    if (file == nullptr) return SPOOL_IO_ERROR;
    spool->SpillFile = file;
  }
  uint32_t fileLength;
  SpoolStatus status = FlushAll(spool, &fileLength);
  // The new bytes go to the file directly, never through the window.
  if (status == SPOOL_OK) status = WriteFileEnd(spool, source, count);
  if (status != SPOOL_OK) return status;
  spool->SpilledLength += count;
  spool->Length += count;
  // Reload the newest half window; the other half takes the next in-window appends.
  const uint32_t half = spool->Capacity / 2;
  return LoadWindow(spool, fileLength + count - half, half);
}

SpoolStatus ReadSpoolSlow(SpoolBuffer* spool, uint32_t position, void* destination, uint32_t count) {
  if (spool == nullptr || position > spool->Length || count > spool->Length - position) {
    return SPOOL_BAD_ARGUMENT;
  }
  if (count == 0) return SPOOL_OK;
  if (destination == nullptr) return SPOOL_BAD_ARGUMENT;
  // The inline path took every window hit, and before the first spill every valid read is one.
  if (spool->SpillFile == nullptr) return SPOOL_IO_ERROR;
  uint32_t fileLength;
  SpoolStatus status = FlushAll(spool, &fileLength);
  if (status != SPOOL_OK) return status;

  // A large read goes straight to the destination and leaves the window where it is.
  if (count > spool->Capacity) return ReadFileAt(spool, position, destination, count);

  // Re-centre the window on the range, clamped so that it ends at the end of the file at most.
  if (fileLength < spool->Capacity) return SPOOL_IO_ERROR;  // a spilled spool holds more than a window
  const uint32_t margin = (spool->Capacity - count) / 2;
  uint32_t start = position >= margin ? position - margin : 0;
  if (static_cast<uint64_t>(start) + spool->Capacity > fileLength) start = fileLength - spool->Capacity;
  status = LoadWindow(spool, start, spool->Capacity);
  if (status != SPOOL_OK) return status;
  std::memcpy(destination, spool->Window + (position - start), count);
  return SPOOL_OK;
}

}  // namespace zema
