// The POSIX table's private temporary files (FileCreateTemp without a name buffer): only their own record
// ever writes them and FileClose deletes them, so the record can keep the position and the length itself
// and hold the newest bytes back. Appends at the end and reads of those bytes stay in memory; the kernel
// sees one pwrite per buffer-full, and seeks and length queries make no system call at all.
//
// Nobody else ever learns a private file's name, so whether the kernel's file exists before bytes must
// leave memory cannot be seen through the slots: it is created by the first hand-over (a flush, a length
// change, a write that is not an append, a query of its times). A file that stays within the buffer costs
// the directory nothing; creating and deleting a name is most of what a small spill would cost otherwise.
//
// The data is the kernel's file up to BufferStart, then Buffer[0 .. Length - BufferStart). A flush that
// fails, the creation included, keeps the buffer as it was, and every operation that fails on one changes
// nothing a caller sees.
#pragma once

#include <cstdint>

#include "services/utf8_names.h"

namespace zema::posix {

// Room for the write-behind tail. A file starts with TEMP_FILE_BUFFER_FIRST bytes in its record; when
// they are full and it has no kernel file yet, the tail moves to a block of TEMP_FILE_BUFFER_SIZE bytes,
// so a file of up to that many bytes never reaches the kernel. From then on each time the room is full
// the tail is handed over. The block is taken only once the data need it (the kernel's page cache
// would hold as much for such a file), one block is kept back for the next file when its file closes,
// and a block that cannot be had simply means an earlier hand-over.
inline constexpr uint32_t TEMP_FILE_BUFFER_FIRST = 64 * 1024;
inline constexpr uint32_t TEMP_FILE_BUFFER_SIZE = 256 * 1024;

struct BufferedTempFile {
  int64_t Position;     // the record's file position (may lie past the end)
  int64_t Length;       // the data's length: flushed bytes, then the buffered tail
  int64_t BufferStart;  // where the buffered tail begins; every byte before it is in the kernel's file
  int64_t DiskEnd;      // the kernel's file is no longer than this (a failed flush may leave bytes past
                        // Length, which must never show through a later extension)
  uint8_t* Buffer;      // Capacity bytes: the record's own TEMP_FILE_BUFFER_FIRST, or a grown block
  uint32_t Capacity;
  bool OwnsBuffer;      // Buffer is the grown block, given back by CloseBuffered
  int Fd;               // the kernel's file; -1 until the first hand-over creates it
  char Path[NARROW_NAME_CAPACITY];  // the template of CreateTempFile until then, the file's name after
                                    // (its directory is fixed when the record is made)
};

// Creates a fresh file from path, a template "<dir>/sosXXXXXX", exclusively with mode 0600 and
// close-on-exec, and leaves its name in path. The descriptor, or -1 with nothing created (the same
// template may be tried again).
[[nodiscard]] int CreateTempFile(char* path);

// An empty file, not yet in the kernel, whose tail goes to buffer (TEMP_FILE_BUFFER_FIRST bytes, held by
// the caller) and whose file will be made from the template path (made in a buffer of
// NARROW_NAME_CAPACITY bytes).
void InitBufferedTempFile(BufferedTempFile* file, uint8_t* buffer, const char* path);

// The slots' work on file; results as the slots' own (the new position or -1, a count or -1, true on
// success).
[[nodiscard]] int64_t SeekBuffered(BufferedTempFile* file, int32_t distance, uint32_t origin);
[[nodiscard]] int32_t ReadBuffered(BufferedTempFile* file, void* destination, uint32_t count);
[[nodiscard]] int32_t WriteBuffered(BufferedTempFile* file, const void* source, uint32_t count);
[[nodiscard]] bool SetLengthBuffered(BufferedTempFile* file, uint32_t length);
// Hands the buffered tail to the kernel, creating the kernel's file first if need be: afterwards Fd is
// the file and holds every byte.
[[nodiscard]] bool FlushBuffered(BufferedTempFile* file);
// Closes and deletes the kernel's file, if it was ever created, and gives back a grown buffer; the
// buffered tail is dropped unwritten. True when every step succeeded.
[[nodiscard]] bool CloseBuffered(BufferedTempFile* file);

}  // namespace zema::posix
