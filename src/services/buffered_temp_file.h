// The private temporary files of both tables (FileCreateTemp without a name buffer): only their own
// record ever writes them and FileClose deletes them, so the record keeps the position and the length
// itself and holds the newest bytes back. Appends at the end and reads of those bytes stay in memory;
// the kernel sees one write per buffer-full, and seeks and length queries make no system call at all.
// The limits and when the kernel's file appears are stated with SVC_TEMP_BUFFER_FIRST.
//
// Nobody else ever learns a private file's name, so whether the kernel's file exists before bytes must
// leave memory cannot be seen through the slots: it is made by the first hand-over. A file that stays
// within the buffer costs the directory nothing; creating and deleting a name is most of what a small
// spill would cost otherwise (on Windows about a hundred times the lexing of the block).
//
// The data is the kernel's file up to BufferStart, then Buffer[0 .. Length - BufferStart). A flush that
// fails, the creation included, keeps the buffer as it was, and every operation that fails on one changes
// nothing a caller sees.
#pragma once

#include <cstdint>

#include "services/kept_blocks.h"
#include "services/system_services.h"
#include "services/temp_file_kernel.h"

namespace zema::services {

struct BufferedTempFile {
  int64_t Position;     // the record's file position (may lie past the end)
  int64_t Length;       // the data's length: flushed bytes, then the buffered tail
  int64_t BufferStart;  // where the buffered tail begins; every byte before it is in the kernel's file
  int64_t DiskEnd;      // the kernel's file is no longer than this (a failed flush may leave bytes past
                        // Length, which must never show through a later extension)
  uint8_t* Buffer;      // Capacity bytes: the record's own SVC_TEMP_BUFFER_FIRST, or a grown block
  uint32_t Capacity;
  bool OwnsBuffer;      // Buffer is the grown block, given back by CloseBuffered
  TempFileKernel Kernel;  // where the file will be made, and the file once it is
};

// An empty file, not yet in the kernel, whose tail goes to buffer (SVC_TEMP_BUFFER_FIRST bytes, held by
// the caller) and whose kernel file will be made as kernel describes (not made yet).
void InitBufferedTempFile(BufferedTempFile* file, uint8_t* buffer, const TempFileKernel& kernel);

// The slots' work on file; results as the slots' own (the new position or -1, a count or -1, true on
// success).
[[nodiscard]] int64_t SeekBuffered(BufferedTempFile* file, int32_t distance, uint32_t origin);
[[nodiscard]] int32_t ReadBuffered(BufferedTempFile* file, void* destination, uint32_t count);
[[nodiscard]] int32_t WriteBuffered(BufferedTempFile* file, const void* source, uint32_t count);
[[nodiscard]] bool SetLengthBuffered(BufferedTempFile* file, uint32_t length);
// Hands the buffered tail to the kernel, making the kernel's file first if need be: afterwards the
// kernel's file holds every byte.
[[nodiscard]] bool FlushBuffered(BufferedTempFile* file);
// Closes and deletes the kernel's file, if it was ever made, and gives back a grown buffer; the
// buffered tail is dropped unwritten. True when every step succeeded.
[[nodiscard]] bool CloseBuffered(BufferedTempFile* file);

// The blocks of a table's private-file records: the table's Record, the buffer state, and the first
// buffer behind them in one block, which starts on a cache line as the grown one does
// (buffered_temp_file.cc says why). Two are kept back for the next files: a stream with two spilling
// stores has two such blocks at the top of the heap at once; freed, glibc gave them back to the system
// and got them again with fresh pages for the next stream, three brk calls and their page faults per
// script (zema-lex --repeat on a 2.4 KB script with 600 numbers: 46 us a script, half in the kernel).
template <typename Record>
class PrivateTempBlocks {
 public:
  struct alignas(KEPT_BLOCK_ALIGNMENT) Block {
    Record Head;
    BufferedTempFile State;
  };

  // A block whose state is an empty file to be made as kernel describes; null without memory. The
  // caller fills in Head.
  static Block* Take(const TempFileKernel& kernel) {
    auto* block = static_cast<Block*>(Kept.Take());
    if (block != nullptr) InitBufferedTempFile(&block->State, reinterpret_cast<uint8_t*>(block + 1), kernel);
    return block;
  }
  // Closes the block's file (CloseBuffered's result) and gives the block back.
  static bool Close(Record* head) {
    auto* block = reinterpret_cast<Block*>(head);  // the record is its block's start
    const bool ok = CloseBuffered(&block->State);
    Kept.GiveBack(block);
    return ok;
  }

 private:
  static_assert(alignof(Block) == KEPT_BLOCK_ALIGNMENT);
  static inline KeptBlocks<sizeof(Block) + SVC_TEMP_BUFFER_FIRST, 2> Kept;
};

}  // namespace zema::services
