// The benchmark's view of the rule engine's share: a scanner plug-in that wraps the YARA scanner and
// times every call made on it and on its contexts. The host library's scanner keeps no clock of its own,
// so what the doors run reads no clock per literal.
#pragma once

#include <zema/zema.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "scanner/host_objects.h"
#include "scanner/yara_scanner.h"

namespace zema::bench {

class TimedScanner final : public zema::ScannerPlugin {
 public:
  explicit TimedScanner(zema::ScannerPlugin& inner) : Inner_(inner) {}

  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
    return host::AnswerQuery(this, id, out, &zema::IID_ScriptScanner);
  }
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override { return --Refs_; }
  zema::Result ZEMA_CALL OnAttach() override { return Inner_.OnAttach(); }
  zema::Result ZEMA_CALL OnDetach() override { return Inner_.OnDetach(); }
  zema::Result ZEMA_CALL CreateScanContext(zema::ScanContext** out) override {
    if (!out) return zema::RESULT_INVALID_ARG;
    const auto start = Clock::now();
    zema::ScanContext* inner = nullptr;
    const zema::Result result = Inner_.CreateScanContext(&inner);
    Nanoseconds_ += Since(start);
    *out = nullptr;
    if (zema::Failed(result) || !inner) return result;
    *out = new Context(*this, inner);
    (*out)->AddRef();
    return zema::RESULT_OK;
  }

  // The time spent in the wrapped scanner, over every context released so far.
  [[nodiscard]] uint64_t EngineNanoseconds() const { return Nanoseconds_; }

 private:
  using Clock = std::chrono::steady_clock;
  static uint64_t Since(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  }

  class Context final : public zema::ScanContext {
   public:
    Context(TimedScanner& owner, zema::ScanContext* inner) : Owner_(owner), Inner_(inner) {}
    zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override {
      return host::AnswerQuery(this, id, out);
    }
    int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
    int32_t ZEMA_CALL Release() override {
      const int32_t left = --Refs_;
      if (left != 0) return left;
      const auto start = Clock::now();
      Inner_->Release();
      Owner_.Nanoseconds_ += Nanoseconds_ + Since(start);
      delete this;
      return 0;
    }
    zema::Result ZEMA_CALL BeginScan(zema::HostContext* host, int32_t parameter) override {
      return Inner_->BeginScan(host, parameter);
    }
    int32_t ZEMA_CALL ScanLiteral(const uint8_t* bytes, int32_t count) override {
      const auto start = Clock::now();
      const int32_t answer = Inner_->ScanLiteral(bytes, count);
      Nanoseconds_ += Since(start);
      return answer;
    }
    uint8_t ZEMA_CALL GetDetection(int32_t* category, const char** name) override {
      const auto start = Clock::now();
      const uint8_t answer = Inner_->GetDetection(category, name);
      Nanoseconds_ += Since(start);
      return answer;
    }

   private:
    TimedScanner& Owner_;
    zema::ScanContext* Inner_;
    std::atomic<int32_t> Refs_{0};
    uint64_t Nanoseconds_ = 0;
  };

  zema::ScannerPlugin& Inner_;
  std::atomic<int32_t> Refs_{1};
  std::atomic<uint64_t> Nanoseconds_{0};
};

}  // namespace zema::bench
