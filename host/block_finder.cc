#include "block_finder.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>

#include "document_text.h"

namespace zema::host {
namespace {

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The byte range of a script element's text in the parser's input: from the end of its start tag to
// the start of its end tag, or to the end of its last child when the page ends inside the script.
bool ScriptTextRange(const GumboElement& element, size_t& begin, size_t& end) {
  if (element.original_tag.length == 0) return false;  // made up by the parser, not in the text
  begin = element.start_pos.offset + element.original_tag.length;
  end = begin;
  if (element.original_end_tag.length > 0) {
    end = element.end_pos.offset;
  } else if (element.children.length > 0) {
    auto* last = static_cast<const GumboNode*>(element.children.data[element.children.length - 1]);
    if (last->type == GUMBO_NODE_TEXT || last->type == GUMBO_NODE_WHITESPACE ||
        last->type == GUMBO_NODE_CDATA) {
      end = last->v.text.start_pos.offset + last->v.text.original_text.length;
    }
  }
  return end > begin;
}

// Every script element the filter accepts. Iterative: pages can nest elements deeper than the stack.
void Collect(const GumboNode* root, const MimeTypeFilter& accepts, std::vector<const GumboElement*>& found) {
  std::vector<const GumboNode*> pending{root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& element = node->v.element;
      if (element.tag == GUMBO_TAG_SCRIPT) {
        const GumboAttribute* type = gumbo_get_attribute(&element.attributes, "type");
        // An empty type is no type: browsers run such a script as JavaScript.
        std::string mime = type ? NormalizeMimeType(type->value) : std::string();
        if (mime.empty() || accepts(mime)) found.push_back(&element);
        continue;  // a script's children are its text
      }
      children = &element.children;
    } else {
      continue;
    }
    for (unsigned i = 0; i < children->length; ++i) pending.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
}

}  // namespace

std::string NormalizeMimeType(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && IsBlank(type.front())) type.remove_prefix(1);
  while (!type.empty() && IsBlank(type.back())) type.remove_suffix(1);
  std::string out(type);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<ScriptBlock> FindHtmlBlocks(std::span<const uint8_t> document, const MimeTypeFilter& accepts) {
  ParserText decoded;
  std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
  if (TextEncoding encoding = DetectEncoding(document); encoding != TextEncoding::Bytes) {
    decoded = DecodeUtf16(document, encoding == TextEncoding::Utf16Be);
    text = decoded.Text;
  }
  std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()));
  if (!output) throw std::bad_alloc();

  std::vector<const GumboElement*> scripts;
  Collect(output->document, accepts, scripts);
  std::vector<ScriptBlock> blocks;
  blocks.reserve(scripts.size());
  for (const GumboElement* element : scripts) {
    size_t begin, end;
    if (!ScriptTextRange(*element, begin, end)) continue;  // no text: nothing to process
    uint32_t first = decoded.DocumentOffset(begin);
    uint32_t last = decoded.DocumentOffset(end);
    blocks.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last - first)});
  }
  // Tree order can differ from text order where the parser moves misplaced content.
  std::sort(blocks.begin(), blocks.end(),
            [](const ScriptBlock& a, const ScriptBlock& b) { return a.Offset < b.Offset; });
  return blocks;
}

std::vector<ScriptBlock> WholeScriptBlock(std::span<const uint8_t> document) {
  if (document.empty()) return {};
  return {{0, static_cast<int32_t>(document.size())}};
}

}  // namespace zema::host
