// A scanner plug-in: reports a detection for a script block when one of its string or regular-expression
// literals contains a given word. The processor asks the plug-in for one ScanContext per block, hands the
// context every literal of the block, then asks it for a detection.
//
// What a context receives (ScanLiteral): a string's bytes without its quotes, a regular expression with
// its slashes and flags (/ab+c/gi), a template's text between its delimiters, escapes never decoded
// ("\x41" arrives as four bytes). UTF-16 blocks are narrowed first: characters up to U+00FF become one
// byte, others are dropped. Empty literals are not passed.
#pragma once

#include <atomic>
#include <string>

#include <zema/zema.h>

class WordScanner final : public zema::ScannerPlugin {
 public:
  WordScanner(std::string word, int32_t category) : Word_(std::move(word)), Category_(category) {}

  // The plug-in object belongs to its host: its count is kept for the processor's sake, and a count of
  // 0 does not delete it.
  zema::Result ZEMA_CALL QueryInterface(const zema::Guid* id, void** out) override;
  int32_t ZEMA_CALL AddRef() override { return ++Refs_; }
  int32_t ZEMA_CALL Release() override { return --Refs_; }
  zema::Result ZEMA_CALL OnAttach() override { return zema::RESULT_OK; }
  zema::Result ZEMA_CALL OnDetach() override { return zema::RESULT_OK; }
  // Called from whichever thread runs Process: sessions of one processor may run in parallel.
  zema::Result ZEMA_CALL CreateScanContext(zema::ScanContext** out) override;

  [[nodiscard]] int32_t ForeignReferences() const { return Refs_ - 1; }
  [[nodiscard]] const std::string& Word() const { return Word_; }
  [[nodiscard]] int32_t Category() const { return Category_; }

 private:
  std::atomic<int32_t> Refs_{1};
  std::string Word_;
  int32_t Category_;
};
