// The FileScanners (one plug-in session each) of one c-icap child process. A request borrows one for
// its scan and gives it back; the lock is held only to take or return one, never during a scan, and a
// new scanner is made when all are out, so there are at most as many as requests scanned at once.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "runtime/file_scanner.h"
#include "runtime/host_runtime.h"

namespace zema::icap {

class ScannerPool {
 public:
  explicit ScannerPool(const host::HostRuntime& runtime) : Runtime_(runtime) {}
  ScannerPool(const ScannerPool&) = delete;
  ScannerPool& operator=(const ScannerPool&) = delete;

  // A scanner back to the pool when the lease ends.
  class Lease {
   public:
    Lease(ScannerPool& pool, std::unique_ptr<host::FileScanner> scanner) : Pool_(pool), Scanner_(std::move(scanner)) {}
    ~Lease() {
      if (Scanner_) Pool_.Return(std::move(Scanner_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Null when the plug-in could not make a session.
    [[nodiscard]] host::FileScanner* get() const { return Scanner_.get(); }

   private:
    ScannerPool& Pool_;
    std::unique_ptr<host::FileScanner> Scanner_;
  };

  [[nodiscard]] Lease Acquire() {
    {
      std::lock_guard<std::mutex> hold(Lock_);
      if (!Idle_.empty()) {
        std::unique_ptr<host::FileScanner> scanner = std::move(Idle_.back());
        Idle_.pop_back();
        return Lease(*this, std::move(scanner));
      }
    }
    std::unique_ptr<host::FileScanner> scanner = Runtime_.NewWorker();
    if (!scanner->Ready()) scanner.reset();
    return Lease(*this, std::move(scanner));
  }

  [[nodiscard]] size_t Idle() {
    std::lock_guard<std::mutex> hold(Lock_);
    return Idle_.size();
  }

 private:
  void Return(std::unique_ptr<host::FileScanner> scanner) {
    std::lock_guard<std::mutex> hold(Lock_);
    Idle_.push_back(std::move(scanner));
  }

  const host::HostRuntime& Runtime_;
  std::mutex Lock_;
  std::vector<std::unique_ptr<host::FileScanner>> Idle_;
};

}  // namespace zema::icap
