// The tests' view of a delivered message: its leaf parts as IMAP numbers them (multipart children
// 1, 2, ...; a forwarded message's parts below its own number) and each one's decoded content, as
// a mail reader would get them.
#pragma once

#include <gmime/gmime.h>

#include <string>
#include <vector>

namespace zema::milter::tests {

struct LeafPart {
  std::string Number;
  std::string Type;      // lower-case type/subtype
  std::string Encoding;  // the Content-Transfer-Encoding as GMime names it
  std::string Content;   // decoded
};

inline void CollectLeaves(GMimeObject* object, const std::string& number, std::vector<LeafPart>& out) {
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
    if (body) CollectLeaves(body, GMIME_IS_MULTIPART(body) ? number : number + ".1", out);
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
      CollectLeaves(g_mime_multipart_get_part(GMIME_MULTIPART(object), i),
                    (number.empty() ? "" : number + ".") + std::to_string(i + 1), out);
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  LeafPart leaf;
  leaf.Number = number.empty() ? "1" : number;
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
  gchar* lower = g_ascii_strdown(type, -1);
  leaf.Type = lower;
  g_free(lower);
  g_free(type);
  const char* encoding = g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(GMIME_PART(object)));
  leaf.Encoding = encoding ? encoding : "";
  if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) {
    GMimeStream* out_stream = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out_stream);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out_stream));
    leaf.Content.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out_stream);
  }
  out.push_back(std::move(leaf));
}

// REQUIRES: g_mime_init() was called. Empty when the bytes are not a message.
inline std::vector<LeafPart> LeafParts(const std::string& message) {
  std::vector<LeafPart> parts;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
  if (parsed && g_mime_message_get_mime_part(parsed)) {
    GMimeObject* top = g_mime_message_get_mime_part(parsed);
    CollectLeaves(top, "", parts);
  }
  if (parsed) g_object_unref(parsed);
  g_object_unref(parser);
  g_object_unref(stream);
  return parts;
}

}  // namespace zema::milter::tests
