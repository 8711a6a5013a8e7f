#include "document/content_type.h"

#include <magic.h>

#include <algorithm>
#include <string_view>

namespace zema::host {
namespace {

// libmagic decides from the head of a file; reading more only costs time on large pages.
constexpr size_t kProbeBytes = 64 * 1024;

}  // namespace

ContentSniffer::ContentSniffer() {
  Magic_ = magic_open(MAGIC_MIME | MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR);
  if (!Magic_) {
    Error_ = "libmagic: cannot start";
    return;
  }
  if (magic_load(Magic_, nullptr) != 0) {
    const char* why = magic_error(Magic_);
    Error_ = std::string("libmagic: cannot load its database: ") + (why ? why : "unknown error");
    magic_close(Magic_);
    Magic_ = nullptr;
  }
}

ContentSniffer::~ContentSniffer() {
  if (Magic_) magic_close(Magic_);
}

std::optional<std::string> ContentSniffer::KnownBinaryType(std::span<const uint8_t> bytes) {
  if (!Magic_ || bytes.empty()) return std::nullopt;
  const char* answer = magic_buffer(Magic_, bytes.data(), std::min(bytes.size(), kProbeBytes));
  if (!answer) return std::nullopt;  // libmagic could not tell: scan it
  // "image/png; charset=binary": a binary charset with a type libmagic recognised.
  std::string_view text(answer);
  const size_t semicolon = text.find(';');
  std::string_view type = text.substr(0, semicolon);
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon);
  if (rest.find("charset=binary") == std::string_view::npos) return std::nullopt;
  if (type.substr(0, 5) == "text/" || type == "application/octet-stream" || type == "application/x-empty" ||
      type == "inode/x-empty" || type.empty()) {
    return std::nullopt;
  }
  return std::string(type);
}

}  // namespace zema::host
