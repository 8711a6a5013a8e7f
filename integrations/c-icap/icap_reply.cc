/*
 * Builds reply text from plain values and keeps no state between calls. Text that comes from
 * elsewhere is cleaned for the place it goes: rule names pass through HeaderSafe into a header
 * line, the problem text through HtmlEscape into the page. ErrorPageHeaders needs the finished
 * page's byte count, so the page is built first.
 */
#include "icap_reply.h"

#include <zema/version.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace zema::icap {
namespace {

// Header values take printable ASCII only; a rule name with anything else is written with '?'.
std::string HeaderSafe(std::string_view text) {
  std::string out(text);
  // A semicolon is printable but ends a field of the X-Infection-Found value, so "a;b" becomes
  // "a?b".
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e || c == ';') c = '?';
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string IsTag(std::string_view fingerprint) {
  uint32_t hash = 2166136261u;  // FNV-1a
  // Unsigned arithmetic wraps at 32 bits; an empty fingerprint leaves the start value, printed as
  // 811c9dc5.
  for (unsigned char c : fingerprint) hash = (hash ^ c) * 16777619u;
  char tag[32];
  std::snprintf(tag, sizeof tag, "zema-%s-%08x", ZEMA_VERSION_STRING, hash);
  return tag;
}

std::string InfectionHeader(const std::vector<host::BlockReport>& reports) {
  std::vector<std::string> names;
  for (const host::BlockReport& report : reports) {
    if (report.Action != host::BlockAction::Blanked) continue;
    std::string name = HeaderSafe(report.Name);
    // Names are compared after cleaning, so two that differ only in replaced characters are listed
    // once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  if (names.empty()) return {};
  std::string header = "X-Infection-Found: Type=0; Resolution=1; Threat=";
  for (size_t i = 0; i < names.size(); ++i) header += (i ? ", " : "") + names[i];
  return header + ";";
}

std::string ErrorPage(std::string_view problem) {
  return "<!DOCTYPE html>\n<html><head><title>Blocked</title></head><body>\n<h1>Blocked</h1>\n"
         "<p>The gateway could not scan this page for scripts: " +
         HtmlEscape(problem) + ".</p>\n</body></html>\n";
}

std::vector<std::string> ErrorPageHeaders(size_t bodyLength) {
  return {"HTTP/1.1 403 Forbidden", "Content-Type: text/html; charset=utf-8",
          "Content-Length: " + std::to_string(bodyLength), "Cache-Control: no-store"};
}

}  // namespace zema::icap
