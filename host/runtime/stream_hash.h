// A 64-bit hash of a byte stream that comes in pieces: the same value however the stream is cut.
// Four lanes take 32 bytes at a time, each lane a multiply and a shift per 8 bytes, so a page that is
// hashed as it is sent costs a small part of what a byte-at-a-time hash costs. Not a defence against
// a chosen collision; it tells two runs of bytes apart as FNV-1a would.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace zema::host {

class StreamHash {
 public:
  void Add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;  // its data may be null, which memcpy may not be given
    Length_ += bytes.size();
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    if (Pending_ > 0) {
      const size_t n = left < kBlock - Pending_ ? left : kBlock - Pending_;
      std::memcpy(Tail_ + Pending_, p, n);
      Pending_ += n;
      p += n;
      left -= n;
      if (Pending_ < kBlock) return;
      Block(Tail_);
      Pending_ = 0;
    }
    for (; left >= kBlock; p += kBlock, left -= kBlock) Block(p);
    if (left > 0) std::memcpy(Tail_, p, left);
    Pending_ = left;
  }

  [[nodiscard]] uint64_t Value() const {
    uint64_t tail[kBlock / 8] = {};
    std::memcpy(tail, Tail_, Pending_);
    uint64_t h = Mix(Length_);
    for (size_t i = 0; i < kLanes; ++i) h = Mix(h ^ Lanes_[i] ^ Mix(tail[i] + i));
    return h;
  }
  [[nodiscard]] uint64_t Length() const { return Length_; }

 private:
  static constexpr size_t kLanes = 4, kBlock = 8 * kLanes;
  static constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;  // odd: each step loses nothing

  void Block(const uint8_t* p) {
    for (size_t i = 0; i < kLanes; ++i) {
      uint64_t word;
      std::memcpy(&word, p + 8 * i, 8);
      uint64_t lane = (Lanes_[i] ^ word) * kMultiplier;
      Lanes_[i] = lane ^ (lane >> 29);
    }
  }
  // Every input bit reaches every output bit.
  static uint64_t Mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }

  uint64_t Lanes_[kLanes] = {1, 2, 3, 4};
  uint8_t Tail_[kBlock] = {};
  size_t Pending_ = 0;
  uint64_t Length_ = 0;
};

}  // namespace zema::host
