// Whether a document is a known binary format (an image, an archive, an executable, ...) that no browser
// would take as a page or a script, judged by libmagic from its first bytes. Anything libmagic does not
// know, and every text, is scanned: a page with NUL bytes in it is still a page to a browser. Plain text
// is told apart without libmagic.
// One ContentSniffer per worker thread: a libmagic handle is not shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct magic_set;  // libmagic's handle, kept out of this header

namespace zema::host {

// True when the head of a document is plainly text: it starts with a UTF-16 byte-order mark, or it is
// UTF-8 (a UTF-8 byte-order mark allowed) without the MIME Sniffing standard's binary data bytes
// (controls other than tab, line feed, form feed, carriage return and escape).
[[nodiscard]] bool PlainlyText(std::span<const uint8_t> head);

class ContentSniffer {
 public:
  ContentSniffer();
  ~ContentSniffer();
  ContentSniffer(const ContentSniffer&) = delete;
  ContentSniffer& operator=(const ContentSniffer&) = delete;

  // False when libmagic or its database could not be loaded; Error() says why. The database is
  // loaded the first time a head is not plainly text (or by this call), so a worker that only ever
  // sees text never pays for it.
  [[nodiscard]] bool Ready() { return Load(); }
  [[nodiscard]] const std::string& Error() const { return Error_; }

  // The MIME type of a known binary format ("image/png"), or nothing for text and for unknown data.
  // Only a head that is not PlainlyText is shown to libmagic. Without libmagic nothing is binary:
  // every document is scanned.
  [[nodiscard]] std::optional<std::string> KnownBinaryType(std::span<const uint8_t> bytes);

 private:
  bool Load();

  ::magic_set* Magic_ = nullptr;
  bool Tried_ = false;
  std::string Error_;
};

}  // namespace zema::host
