#include "message_filter.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>

#include "transfer_codec.h"

namespace zema::milter {

namespace {

template <typename T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct OptionsFree {
  void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};

std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The host library's classification from the part's declared type (with its charset) and name:
// attachments are also known by their names, since senders label them application/octet-stream.
host::DocumentClass ClassOf(GMimePart* part) {
  GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
  std::string media = Lower(g_mime_content_type_get_media_type(type));
  media += '/';
  media += Lower(g_mime_content_type_get_media_subtype(type));
  if (const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"))
    media += std::string("; charset=\"") + charset + '"';
  const char* name = g_mime_part_get_filename(part);
  return host::ClassifyDocument({media, name ? name : ""});
}

TransferEncoding EncodingOf(GMimePart* part) {
  switch (g_mime_part_get_content_encoding(part)) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY: return TransferEncoding::Identity;
    case GMIME_CONTENT_ENCODING_BASE64: return TransferEncoding::Base64;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: return TransferEncoding::QuotedPrintable;
    default: return TransferEncoding::Unsupported;
  }
}

// The byte-order mark a UTF-16 charset label stands for, when the content has none of its own: the
// scanner recognises UTF-16 by its mark.
std::string_view MarkForCharset(const host::DocumentClass& document, std::string_view content) {
  if (content.size() >= 2 &&
      ((content[0] == '\xFF' && content[1] == '\xFE') || (content[0] == '\xFE' && content[1] == '\xFF')))
    return {};
  if (document.Encoding == host::TextEncoding::Utf16Le) return "\xFF\xFE";
  if (document.Encoding == host::TextEncoding::Utf16Be) return "\xFE\xFF";
  return {};
}

struct Replacement {
  size_t Offset = 0;  // in the message
  size_t Length = 0;
  std::string Bytes;
};

class Walk {
 public:
  Walk(host::FileScanner& scanner, const MessageLimits& limits, std::string_view message, size_t bodyOffset,
       MessageVerdict& verdict)
      : Scanner_(scanner), Limits_(limits), Message_(message), BodyOffset_(bodyOffset), Verdict_(verdict) {}

  // False when the walk stopped at a problem (recorded in the verdict).
  bool Visit(GMimeObject* object, const std::string& number, uint32_t depth) {
    if (++Parts_ > Limits_.MaxParts)
      return Fail(MessageStatus::OverLimit, "more than " + std::to_string(Limits_.MaxParts) + " MIME parts");
    if (depth > Limits_.MaxDepth)
      return Fail(MessageStatus::OverLimit, "MIME nesting deeper than " + std::to_string(Limits_.MaxDepth));
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      int count = g_mime_multipart_get_count(multipart);
      // Its content then lies in the preface, where GMime keeps it unparsed and some readers show it.
      if (count == 0)
        return Fail(MessageStatus::Malformed, "multipart " + (number.empty() ? "body" : number) + " without parts");
      for (int i = 0; i < count; ++i) {
        std::string child = (number.empty() ? "" : number + ".") + std::to_string(i + 1);
        if (!Visit(g_mime_multipart_get_part(multipart, i), child, depth + 1)) return false;
      }
      return true;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
      if (!body) return true;
      // A forwarded message's parts are numbered below its own number, as IMAP does.
      std::string first = GMIME_IS_MULTIPART(body) ? number : number.empty() ? "1" : number + ".1";
      return Visit(body, first, depth + 1);
    }
    if (GMIME_IS_PART(object)) return VisitLeaf(GMIME_PART(object), number.empty() ? "1" : number);
    return true;
  }

  bool Fail(MessageStatus status, std::string problem) {
    Verdict_.Status = status;
    Verdict_.Problem = std::move(problem);
    return false;
  }

  std::vector<Replacement>& Replacements() { return Replacements_; }

 private:
  bool VisitLeaf(GMimePart* part, const std::string& number) {
    // A forwarded message may only be 7bit, 8bit or binary. GMime leaves an encoded one unparsed, as
    // a leaf, yet some readers decode and show it: its parts would escape the scan.
    if (g_mime_content_type_is_type(g_mime_object_get_content_type(GMIME_OBJECT(part)), "message", "rfc822"))
      return Fail(MessageStatus::Malformed,
                  "forwarded message " + number + " in " + std::string(TransferEncodingName(EncodingOf(part))));
    const host::DocumentClass document = ClassOf(part);
    if (document.Kind == host::DocumentKind::NotScanned) return true;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!stream) return true;  // a part without content
    // With a persistent stream the parser leaves each part's content as a window on the message's
    // own bytes: its bounds are where the encoded content lies in what the MTA sent.
    int64_t start = stream->bound_start;
    int64_t end = stream->bound_end < 0 ? static_cast<int64_t>(Message_.size()) : stream->bound_end;
    if (start < static_cast<int64_t>(BodyOffset_) || end < start || end > static_cast<int64_t>(Message_.size()))
      return Fail(MessageStatus::Malformed, "part " + number + " lies outside the body");
    std::string_view raw = Message_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));

    TransferEncoding encoding = EncodingOf(part);
    if (encoding == TransferEncoding::Unsupported) {
      Verdict_.Unscanned.push_back(number);
      return true;
    }
    std::string decoded = DecodeTransfer(encoding, raw);
    std::string_view mark = MarkForCharset(document, decoded);
    std::vector<uint8_t> bytes(mark.size() + decoded.size());
    std::copy(mark.begin(), mark.end(), bytes.begin());
    std::copy(decoded.begin(), decoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(mark.size()));
    ++Verdict_.ScriptParts;
    host::FileOutcome outcome = Scanner_.Scan(std::move(bytes), document);
    // A part over the document size limit was not read at all: the message is past a limit.
    if (std::find(outcome.Limits.begin(), outcome.Limits.end(), host::LimitKind::DocumentSize) != outcome.Limits.end())
      return Fail(MessageStatus::OverLimit, "part " + number + " larger than max-document-size");
    if (!outcome.Unscanned.empty()) {
      Verdict_.ScanFailed.push_back(number);
      if (Verdict_.Problem.empty()) Verdict_.Problem = "part " + number + " not scanned completely: " + outcome.Unscanned.front().Reason;
    }
    for (host::BlockReport& block : outcome.Reports) {
      block.Offset -= static_cast<int32_t>(mark.size());
      Verdict_.Findings.push_back({number, std::move(block)});
    }
    if (!outcome.Changed) return true;
    std::string_view filtered(reinterpret_cast<const char*>(outcome.Filtered.data()), outcome.Filtered.size());
    filtered.remove_prefix(std::min(mark.size(), filtered.size()));
    Replacements_.push_back({static_cast<size_t>(start), raw.size(), EncodeTransfer(encoding, filtered, raw)});
    return true;
  }

  host::FileScanner& Scanner_;
  const MessageLimits& Limits_;
  std::string_view Message_;
  size_t BodyOffset_;
  MessageVerdict& Verdict_;
  uint32_t Parts_ = 0;
  std::vector<Replacement> Replacements_;
};

struct ParserProblems {
  std::string Malformed;
  bool TooDeep = false;
};

// Issues after which the parts GMime found may not be the parts a mail reader shows.
void OnParserWarning(gint64 offset, GMimeParserWarning issue, const gchar* item, gpointer user) {
  auto* problems = static_cast<ParserProblems*>(user);
  const char* what = nullptr;
  switch (issue) {
    case GMIME_CRIT_NESTING_OVERFLOW: problems->TooDeep = true; return;
    case GMIME_CRIT_INVALID_HEADER_NAME: what = "invalid header name"; break;
    case GMIME_CRIT_CONFLICTING_HEADER: what = "conflicting header"; break;
    case GMIME_CRIT_CONFLICTING_PARAMETER: what = "conflicting header parameter"; break;
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY: what = "multipart without a boundary"; break;
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT: what = "part without headers or content"; break;
    case GMIME_WARN_MALFORMED_MULTIPART: what = "multipart without parts"; break;
    case GMIME_WARN_MALFORMED_MESSAGE: what = "malformed message"; break;
    default: return;
  }
  if (!problems->Malformed.empty()) return;  // the first one names the problem
  problems->Malformed = std::string(what) + " at byte " + std::to_string(offset);
  if (!item || !*item) return;
  // The item is the sender's text; the problem goes into SMTP replies, headers and log lines.
  std::string quoted = std::string(item).substr(0, 60);
  for (char& c : quoted)
    if (c < 0x20 || c > 0x7E) c = '?';
  problems->Malformed += " (" + quoted + ")";
}

}  // namespace

void InitMime() {
  g_mime_init();
  // GLib makes a class when the first object of it is built, ordered by locks and atomics of its own.
  // ThreadSanitizer sees none of them (GLib is not instrumented; its GMutex is a bare futex), so a
  // class made on one of libmilter's threads and read on another, as GMIME_IS_MULTIPART does inline
  // in Visit, would pass for a race in our code. Made here, before the threads, they are older than
  // every thread that reads them. The references last as long as the process.
  for (GType type : {GMIME_TYPE_MESSAGE, GMIME_TYPE_PART, GMIME_TYPE_TEXT_PART, GMIME_TYPE_MULTIPART,
                     GMIME_TYPE_MULTIPART_SIGNED, GMIME_TYPE_MULTIPART_ENCRYPTED, GMIME_TYPE_MESSAGE_PART,
                     GMIME_TYPE_MESSAGE_PARTIAL, GMIME_TYPE_APPLICATION_PKCS7_MIME})
    (void)g_type_class_ref(type);
}

MessageVerdict MessageFilter::Filter(std::string_view message, size_t bodyOffset) {
  MessageVerdict verdict;
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_persist_stream(parser.get(), TRUE);
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  std::unique_ptr<GMimeParserOptions, OptionsFree> options(g_mime_parser_options_new());
  ParserProblems problems;
  g_mime_parser_options_set_warning_callback(options.get(), OnParserWarning, &problems);
  GPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options.get()));
  if (problems.TooDeep) {
    verdict.Status = MessageStatus::OverLimit;
    verdict.Problem = "MIME nesting deeper than the parser allows";
    return verdict;
  }
  if (!parsed || !problems.Malformed.empty()) {
    verdict.Status = MessageStatus::Malformed;
    verdict.Problem = parsed ? problems.Malformed : "not a mail message";
    return verdict;
  }

  Walk walk(Scanner_, Limits_, message, bodyOffset, verdict);
  GMimeObject* body = g_mime_message_get_mime_part(parsed.get());
  if (body && !walk.Visit(body, "", 0)) {
    verdict.Findings.clear();
    return verdict;
  }
  // Findings and edits stand; the daemon's scan-failure setting decides what becomes of the message.
  if (!verdict.ScanFailed.empty()) verdict.Status = MessageStatus::ScanFailed;
  std::vector<Replacement>& replacements = walk.Replacements();
  if (replacements.empty()) return verdict;
  // Parts come in message order and never overlap, so one pass splices them in.
  verdict.BodyChanged = true;
  size_t at = bodyOffset;
  for (Replacement& r : replacements) {
    verdict.Body.append(message.substr(at, r.Offset - at));
    verdict.Body.append(r.Bytes);
    at = r.Offset + r.Length;
  }
  verdict.Body.append(message.substr(at));
  return verdict;
}

}  // namespace zema::milter
