#include "services/buffered_temp_file.h"

#include <algorithm>
#include <cstring>

namespace zema::services {

namespace {

void NoteDiskEnd(BufferedTempFile* file, int64_t end) { file->DiskEnd = std::max(file->DiskEnd, end); }

// The kernel's file, made the first time bytes must go there. A failure leaves the record as it was, so
// that a later hand-over may try again.
bool EnsureKernelFile(BufferedTempFile* file) {
  return KernelFileMade(file->Kernel) || MakeKernelFile(&file->Kernel);
}

// Makes the kernel's file hold exactly the data, for the operations that go to it directly: the tail is
// flushed, and bytes a failed flush left behind the end are cut off (an extension must show zeros there).
bool Settle(BufferedTempFile* file) {
  if (!FlushBuffered(file)) return false;
  if (file->DiskEnd > file->Length) {
    if (!KernelSetLength(&file->Kernel, file->Length)) return false;
    file->DiskEnd = file->Length;
  }
  return true;
}

// One grown buffer kept back when its file closes, for the next file that grows (measured: fresh pages
// for every such file cost more than the block saves). It starts on a cache line, as the record's own
// buffer does: the tail moves from one to the other with memcpy, whose string move (rep movsb, used from
// about 2 KiB on) crawled on this kind of machine when the destination lay a little past the source's
// place in a line: 64 KiB took 22.6 us instead of 1.7 us (2.9 against 38 GB/s), about 3% of lexing a
// 540 KB script.
KeptBlocks<SVC_TEMP_BUFFER_SIZE, 1> g_grownBuffers;

// Moves the tail into a buffer of SVC_TEMP_BUFFER_SIZE bytes, while the file has no kernel file; false
// when it may not grow or the memory is not there (the tail is then handed over instead).
bool GrowBuffer(BufferedTempFile* file) {
  if (KernelFileMade(file->Kernel) || file->OwnsBuffer) return false;
  auto* grown = static_cast<uint8_t*>(g_grownBuffers.Take());
  if (grown == nullptr) return false;
  std::memcpy(grown, file->Buffer, static_cast<size_t>(file->Length - file->BufferStart));
  file->Buffer = grown;
  file->Capacity = SVC_TEMP_BUFFER_SIZE;
  file->OwnsBuffer = true;
  return true;
}

// A write at the end: into the buffer, growing it or flushing it whenever it is full. All or nothing: when a flush
// fails the length goes back to what it was (bytes flushed before then lie past it, unseen).
int32_t Append(BufferedTempFile* file, const uint8_t* source, uint32_t count) {
  const int64_t length = file->Length;
  uint32_t done = 0;
  while (done < count) {
    uint32_t fill = static_cast<uint32_t>(file->Length - file->BufferStart);
    if (fill == file->Capacity && !GrowBuffer(file)) {
      if (!FlushBuffered(file)) {
        file->Length = length;
        file->BufferStart = std::min(file->BufferStart, length);
        return SVC_FAILED;
      }
      fill = 0;
    }
    const uint32_t step = std::min(count - done, file->Capacity - fill);
    std::memcpy(file->Buffer + fill, source + done, step);
    file->Length += step;
    done += step;
  }
  file->Position = file->Length;
  return static_cast<int32_t>(count);
}

}  // namespace

void InitBufferedTempFile(BufferedTempFile* file, uint8_t* buffer, const TempFileKernel& kernel) {
  file->Position = file->Length = file->BufferStart = file->DiskEnd = 0;
  file->Buffer = buffer;
  file->Capacity = SVC_TEMP_BUFFER_FIRST;
  file->OwnsBuffer = false;
  file->Kernel = kernel;
}

bool FlushBuffered(BufferedTempFile* file) {
  if (!EnsureKernelFile(file)) return false;
  const auto fill = static_cast<uint32_t>(file->Length - file->BufferStart);
  if (fill == 0) return true;
  uint32_t written = 0;
  const bool ok = KernelWriteAt(&file->Kernel, file->Buffer, fill, file->BufferStart, &written);
  NoteDiskEnd(file, file->BufferStart + written);
  if (!ok) return false;  // the buffer keeps every byte; a later flush writes them again
  file->BufferStart = file->Length;
  return true;
}

int64_t SeekBuffered(BufferedTempFile* file, int32_t distance, uint32_t origin) {
  int64_t base;
  switch (origin) {
    case SVC_SEEK_START: base = 0; break;
    case SVC_SEEK_CURRENT: base = file->Position; break;
    case SVC_SEEK_END: base = file->Length; break;
    default: return SVC_FAILED;
  }
  const int64_t target = base + distance;
  if (target < 0 || target >= SVC_POSITION_LIMIT) return SVC_FAILED;
  file->Position = target;
  return target;
}

int32_t ReadBuffered(BufferedTempFile* file, void* destination, uint32_t count) {
  const int64_t start = file->Position;
  if (count == 0 || start >= file->Length) return 0;
  const int64_t end = start + std::min<int64_t>(count, file->Length - start);
  auto* out = static_cast<uint8_t*>(destination);
  if (start < file->BufferStart &&
      !KernelReadAt(&file->Kernel, out, static_cast<uint32_t>(std::min(end, file->BufferStart) - start), start)) {
    return SVC_FAILED;
  }
  if (end > file->BufferStart) {
    const int64_t from = std::max(start, file->BufferStart);
    std::memcpy(out + (from - start), file->Buffer + (from - file->BufferStart), static_cast<size_t>(end - from));
  }
  file->Position = end;
  return static_cast<int32_t>(end - start);
}

int32_t WriteBuffered(BufferedTempFile* file, const void* source, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(source);
  if (count == 0) return 0;
  if (file->Position == file->Length) return Append(file, in, count);
  // Anywhere else the write goes to the kernel as it is, like any file's: a failure part way leaves the
  // bytes that made it, and the position after them.
  if (!Settle(file)) return SVC_FAILED;
  uint32_t written = 0;
  const bool ok = KernelWriteAt(&file->Kernel, in, count, file->Position, &written);
  if (written > 0) {
    const int64_t end = file->Position + written;
    NoteDiskEnd(file, end);
    if (end > file->Length) file->Length = file->BufferStart = end;
    file->Position = end;
  }
  return ok ? static_cast<int32_t>(count) : SVC_FAILED;
}

bool SetLengthBuffered(BufferedTempFile* file, uint32_t length) {
  if (!Settle(file)) return false;
  if (!KernelSetLength(&file->Kernel, length)) return false;
  file->Length = file->BufferStart = file->DiskEnd = length;
  return true;
}

bool CloseBuffered(BufferedTempFile* file) {
  if (file->OwnsBuffer) {
    g_grownBuffers.GiveBack(file->Buffer);
    file->Buffer = nullptr;
    file->OwnsBuffer = false;
  }
  return CloseKernelFile(&file->Kernel);
}

}  // namespace zema::services
