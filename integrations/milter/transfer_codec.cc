/*
 * Converts a part's body between its transferred form and its content, with GMime doing the base64
 * and quoted-printable work. Both directions go through one codec helper that handles a whole
 * buffer in a single call. Around it, line breaks are turned to LF before quoted-printable
 * decoding and restored after encoding to match the original part.
 */
#include "transfer_codec.h"

#include <gmime/gmime.h>

namespace zema::milter {

namespace {

// Anything but Base64 maps to quoted-printable, so callers must deal with Identity and Unsupported
// first.
GMimeContentEncoding GMimeEncodingOf(TransferEncoding encoding) {
  return encoding == TransferEncoding::Base64 ? GMIME_CONTENT_ENCODING_BASE64 : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
}

std::string RunCodec(GMimeContentEncoding encoding, bool encode, std::string_view in) {
  GMimeEncoding state;
  if (encode) g_mime_encoding_init_encode(&state, encoding);
  else g_mime_encoding_init_decode(&state, encoding);
  // outlen covers one step; the flush adds at most a line's tail and a line break.
  std::string out(g_mime_encoding_outlen(&state, in.size()) + 16, '\0');
  size_t n = g_mime_encoding_flush(&state, in.data(), in.size(), out.data());
  out.resize(n);
  return out;
}

// The quoted-printable codec works on LF lines: a CR before LF would be encoded as =0D.
std::string CrlfToLf(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // Only a CR directly before LF is dropped; a lone CR stays: "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t i = 0; i < in.size(); ++i)
    if (!(in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')) out += in[i];
  return out;
}

// Expects bare LF line breaks: an existing CRLF would come out as CR CR LF.
std::string LfToCrlf(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 64);
  for (char c : in) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The result is a view into text, empty when text ends in another character and all of text when
// it holds only line breaks.
std::string_view TrailingLineBreaks(std::string_view text) {
  size_t end = text.find_last_not_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(end + 1);
}

}  // namespace

std::string_view TransferEncodingName(TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::Identity: return "identity";
    case TransferEncoding::Base64: return "base64";
    case TransferEncoding::QuotedPrintable: return "quoted-printable";
    case TransferEncoding::Unsupported: return "unsupported";
  }
  return "?";
}

std::string DecodeTransfer(TransferEncoding encoding, std::string_view raw) {
  switch (encoding) {
    case TransferEncoding::Base64: return RunCodec(GMIME_CONTENT_ENCODING_BASE64, false, raw);
    case TransferEncoding::QuotedPrintable:
      return RunCodec(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, false, CrlfToLf(raw));
    default: return std::string(raw);
  }
}

std::string EncodeTransfer(TransferEncoding encoding, std::string_view content, std::string_view original) {
  if (encoding == TransferEncoding::Identity || encoding == TransferEncoding::Unsupported) return std::string(content);
  std::string encoded = RunCodec(GMimeEncodingOf(encoding), true, content);
  // Must precede the trim, since the original's tail appended below already has its own CRs.
  // Encoded "QUJD\n" with an original ending in "\r\n\r\n" gives "QUJD\r\n\r\n".
  if (original.find("\r\n") != std::string_view::npos) encoded = LfToCrlf(encoded);
  encoded.resize(encoded.find_last_not_of("\r\n") + 1);  // npos + 1 == 0: nothing but line breaks
  encoded += TrailingLineBreaks(original);
  return encoded;
}

}  // namespace zema::milter
