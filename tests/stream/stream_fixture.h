// Shared set-up of the stream tests: a private TMPDIR, a counting services table, and the checks that
// nothing (no block, no FileRecord, no spill file) is left once a test has destroyed what it made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "faults/faulty_services.h"
#include "stream/spool_buffer.h"

namespace zema::test {

// No block but those whose MemFree was refused, no open FileRecord, no spill file in dir.
inline void ExpectNothingLeft(const FaultyServices& faulty, const ScopedTempDir& dir) {
  EXPECT_EQ(faulty.LiveBlocks, static_cast<int64_t>(faulty.RefusedBlocks.size()));
  EXPECT_EQ(faulty.OpenFiles, 0);
  EXPECT_TRUE(SpillFilesIn(dir.Path()).empty());
}

class StreamTest : public ::testing::Test {
 protected:
  void ExpectNothingLeft(const FaultyServices& faulty) const { test::ExpectNothingLeft(faulty, dir_); }
  bool HasSpillFile() const { return !SpillFilesIn(dir_.Path()).empty(); }

  ScopedTempDir dir_;
  FaultyServices faulty_;
};

// Every byte of the spool's spill file, read through its own services table.
inline std::vector<uint8_t> SpillFileBytes(SpoolBuffer* spool) {
  const SystemServices* svc = spool->Services;
  std::vector<uint8_t> bytes;
  if (spool->SpillFile == nullptr) return bytes;
  const int32_t length = svc->FileGetLength(svc, spool->SpillFile);
  if (length <= 0) return bytes;
  bytes.resize(static_cast<size_t>(length));
  if (svc->FileSeek(svc, spool->SpillFile, 0, SVC_SEEK_START) != 0 ||
      svc->FileRead(svc, spool->SpillFile, bytes.data(), static_cast<uint32_t>(length)) != length) {
    bytes.clear();
  }
  return bytes;
}

// A new file for reader input in dir, named apart from the "sos" spill files so that the spill checks do
// not count it; the directory takes it away at the end (an open file cannot be deleted on Windows).
inline FileRecord* CreateInputFile(const SystemServices* svc, const ScopedTempDir& dir) {
  const std::wstring path = (std::filesystem::path(dir.Path()) / "reader-input").wstring();
  wchar_t name[SVC_NAME_CAPACITY] = {};
  if (path.size() >= SVC_NAME_CAPACITY) return nullptr;
  path.copy(name, path.size());
  return svc->FileCreate(svc, name);
}

inline std::vector<uint8_t> Pattern(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace zema::test
