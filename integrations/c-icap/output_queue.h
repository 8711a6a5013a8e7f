// The bytes a request still has to send to the ICAP client: appended as they are ready, read in the
// pieces c-icap asks for, and the end marked once nothing more will come.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zema::icap {

class Output {
 public:
  void Append(std::span<const uint8_t> bytes) {
    // The part already sent is dropped once it is most of the buffer, so an echoed body stays small.
    if (Sent_ > 0 && Sent_ >= Bytes_.size() / 2) {
      Bytes_.erase(Bytes_.begin(), Bytes_.begin() + static_cast<std::ptrdiff_t>(Sent_));
      Sent_ = 0;
    }
    Bytes_.insert(Bytes_.end(), bytes.begin(), bytes.end());
  }
  void Finish() { Finished_ = true; }
  [[nodiscard]] size_t Pending() const { return Bytes_.size() - Sent_; }

  // Copies up to size bytes to out. The count copied; 0 when nothing is ready yet; end (c-icap's
  // CI_EOF) once everything was sent after Finish.
  [[nodiscard]] int Read(uint8_t* out, size_t size, int end = -2) {
    size_t n = std::min(size, Bytes_.size() - Sent_);
    if (n == 0) return Finished_ ? end : 0;
    std::memcpy(out, Bytes_.data() + Sent_, n);
    Sent_ += n;
    return static_cast<int>(n);
  }

 private:
  std::vector<uint8_t> Bytes_;
  size_t Sent_ = 0;
  bool Finished_ = false;
};

}  // namespace zema::icap
