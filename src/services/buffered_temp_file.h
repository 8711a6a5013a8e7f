// The POSIX table's private temporary files (FileCreateTemp without a name buffer): only their own record
// ever writes them and FileClose deletes them, so the record can keep the position and the length itself
// and hold the newest bytes back. Appends at the end and reads of those bytes stay in memory; the kernel
// sees one pwrite per buffer-full, and seeks and length queries make no system call at all.
//
// The data is the kernel's file up to BufferStart, then Buffer[0 .. Length - BufferStart). A flush that
// fails keeps the buffer as it was, and every operation that fails on one changes nothing a caller sees.
#pragma once

#include <cstdint>

namespace zema::posix {

// Room for the write-behind tail, fixed whatever the file's length.
inline constexpr uint32_t TEMP_FILE_BUFFER_SIZE = 64 * 1024;

struct BufferedTempFile {
  int64_t Position;     // the record's file position (may lie past the end)
  int64_t Length;       // the data's length: flushed bytes, then the buffered tail
  int64_t BufferStart;  // where the buffered tail begins; every byte before it is in the kernel's file
  int64_t DiskEnd;      // the kernel's file is no longer than this (a failed flush may leave bytes past
                        // Length, which must never show through a later extension)
  uint8_t* Buffer;      // TEMP_FILE_BUFFER_SIZE bytes, held by the record
};

// An empty file whose tail goes to buffer.
void InitBufferedTempFile(BufferedTempFile* file, uint8_t* buffer);

// The slots' work on fd through file; results as the slots' own (the new position or -1, a count or -1,
// true on success).
[[nodiscard]] int64_t SeekBuffered(BufferedTempFile* file, int32_t distance, uint32_t origin);
[[nodiscard]] int32_t ReadBuffered(int fd, BufferedTempFile* file, void* destination, uint32_t count);
[[nodiscard]] int32_t WriteBuffered(int fd, BufferedTempFile* file, const void* source, uint32_t count);
[[nodiscard]] bool SetLengthBuffered(int fd, BufferedTempFile* file, uint32_t length);
// Hands the buffered tail to the kernel.
[[nodiscard]] bool FlushBuffered(int fd, BufferedTempFile* file);

}  // namespace zema::posix
