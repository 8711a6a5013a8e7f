/*
 * Turns a lower-case element name into an id and its category flags. The rows of kEntries are
 * hashed into kTable at compile time, and both forms of LookupTag end in a linear probe of that
 * table. A name without a row comes back as Tag::Other with its hash, which is then the only thing
 * that tells it from other unknown names. The flags are laid out a second time by id in kTagFlags,
 * so reading them needs no probe.
 */
#include "finder/finder_tags.h"

#include <array>

namespace zema::host::finder {
namespace {

struct Entry {
  std::string_view Name;
  Tag Id;
  uint16_t Flags;
};

constexpr uint16_t S = kSpecial, V = kVoid, P = kClosesP, F = kFormatting, X = kBreakout,
                   M = kScopeMarker, T = kTableCtx, E = kBlockEnd, N = kNotFramesetOk;

// Lookup does not depend on the order of the rows, as each carries its own id. Names have to be in
// lower case because they are compared byte by byte, hence "foreignobject".
constexpr Entry kEntries[] = {
    {"a", Tag::A, F},
    {"address", Tag::Address, S | P | E},
    {"applet", Tag::Applet, S | M | E | N},
    {"area", Tag::Area, S | V | N},
    {"article", Tag::Article, S | P | E},
    {"aside", Tag::Aside, S | P | E},
    {"b", Tag::B, F | X},
    {"base", Tag::Base, S | V},
    {"basefont", Tag::Basefont, S | V},
    {"bgsound", Tag::Bgsound, S | V},
    {"big", Tag::Big, F | X},
    {"blockquote", Tag::Blockquote, S | P | E | X},
    {"body", Tag::Body, S | X | N},
    {"br", Tag::Br, S | V | X | N},
    {"button", Tag::Button, S | E | N},
    {"caption", Tag::Caption, S | M | T},
    {"center", Tag::Center, S | P | E | X},
    {"code", Tag::Code, F | X},
    {"col", Tag::Col, S | V},
    {"colgroup", Tag::Colgroup, S | T},
    {"dd", Tag::Dd, S | P | X | N},
    {"details", Tag::Details, S | P | E},
    {"dialog", Tag::Dialog, P | E},
    {"dir", Tag::Dir, S | P | E},
    {"div", Tag::Div, S | P | E | X},
    {"dl", Tag::Dl, S | P | E | X},
    {"dt", Tag::Dt, S | P | X | N},
    {"em", Tag::Em, F | X},
    {"embed", Tag::Embed, S | V | X | N},
    {"fieldset", Tag::Fieldset, S | P | E},
    {"figcaption", Tag::Figcaption, S | P | E},
    {"figure", Tag::Figure, S | P | E},
    {"font", Tag::Font, F},
    {"footer", Tag::Footer, S | P | E},
    {"form", Tag::Form, S | P},
    {"frame", Tag::Frame, S | V},
    {"frameset", Tag::Frameset, S},
    {"h1", Tag::H1, S | P | X},
    {"h2", Tag::H2, S | P | X},
    {"h3", Tag::H3, S | P | X},
    {"h4", Tag::H4, S | P | X},
    {"h5", Tag::H5, S | P | X},
    {"h6", Tag::H6, S | P | X},
    {"head", Tag::Head, S | X},
    {"header", Tag::Header, S | P | E},
    {"hgroup", Tag::Hgroup, S | P | E},
    {"hr", Tag::Hr, S | V | P | X | N},
    {"html", Tag::Html, S | M},
    {"i", Tag::I, F | X},
    {"iframe", Tag::Iframe, S | N},
    {"image", Tag::Image, V | N},
    {"img", Tag::Img, S | V | X | N},
    {"input", Tag::Input, S | V},
    {"keygen", Tag::Keygen, V | N},
    {"li", Tag::Li, S | P | X | N},
    {"link", Tag::Link, S | V},
    {"listing", Tag::Listing, S | P | E | X | N},
    {"main", Tag::Main, S | P | E},
    {"marquee", Tag::Marquee, S | M | E | N},
    {"menu", Tag::Menu, S | P | E | X},
    {"meta", Tag::Meta, S | V | X},
    {"nav", Tag::Nav, S | P | E},
    {"nobr", Tag::Nobr, F | X},
    {"noembed", Tag::Noembed, S},
    {"noframes", Tag::Noframes, S},
    {"noscript", Tag::Noscript, S},
    {"object", Tag::Object, S | M | E | N},
    {"ol", Tag::Ol, S | P | E | X},
    {"optgroup", Tag::Optgroup, 0},
    {"option", Tag::Option, 0},
    {"p", Tag::P, S | P | X},
    {"param", Tag::Param, S | V},
    {"plaintext", Tag::Plaintext, S | P},
    {"pre", Tag::Pre, S | P | E | X | N},
    {"rb", Tag::Rb, 0},
    {"rp", Tag::Rp, 0},
    {"rt", Tag::Rt, 0},
    {"rtc", Tag::Rtc, 0},
    {"ruby", Tag::Ruby, X},
    {"s", Tag::S, F | X},
    {"script", Tag::Script, S},
    {"section", Tag::Section, S | P | E},
    {"select", Tag::Select, S | N},
    {"small", Tag::Small, F | X},
    {"source", Tag::Source, S | V},
    {"span", Tag::Span, X},
    {"strike", Tag::Strike, F | X},
    {"strong", Tag::Strong, F | X},
    {"style", Tag::Style, S},
    {"sub", Tag::Sub, X},
    {"summary", Tag::Summary, S | P | E},
    {"sup", Tag::Sup, X},
    {"table", Tag::Table, S | M | P | T | X | N},
    {"tbody", Tag::Tbody, S | T},
    {"td", Tag::Td, S | M | T},
    {"template", Tag::Template, S | M | T},
    {"textarea", Tag::Textarea, S | N},
    {"tfoot", Tag::Tfoot, S | T},
    {"th", Tag::Th, S | M | T},
    {"thead", Tag::Thead, S | T},
    {"title", Tag::Title, S},
    {"tr", Tag::Tr, S | T},
    {"track", Tag::Track, S | V},
    {"tt", Tag::Tt, F | X},
    {"u", Tag::U, F | X},
    {"ul", Tag::Ul, S | P | E | X},
    {"var", Tag::Var, X},
    {"wbr", Tag::Wbr, S | V | N},
    {"xmp", Tag::Xmp, S | P | N},
    {"svg", Tag::Svg, 0},
    {"math", Tag::Math, 0},
    {"foreignobject", Tag::ForeignObject, 0},
    {"desc", Tag::Desc, 0},
    {"mi", Tag::Mi, 0},
    {"mo", Tag::Mo, 0},
    {"mn", Tag::Mn, 0},
    {"ms", Tag::Ms, 0},
    {"mtext", Tag::Mtext, 0},
    {"annotation-xml", Tag::AnnotationXml, 0},
    {"mglyph", Tag::Mglyph, 0},
    {"malignmark", Tag::Malignmark, 0},
};
// Tag::Other is the one id without a row, which is why one is taken off Count. Adding an id
// without its row stops the build here.
static_assert(std::size(kEntries) == static_cast<size_t>(Tag::Count) - 1);

constexpr uint32_t Hash(std::string_view s) { return NameHash(s); }

// Open addressing over the known names; built once, read-only afterwards.
constexpr size_t kSlots = 512;
// Slot holds the row number plus one in a byte, which leaves room for 255 rows at most. With 512
// slots there is thus an empty one left to end a probe.
struct Table {
  std::array<uint8_t, kSlots> Slot{};  // index + 1 into kEntries, 0 = empty
  std::array<uint32_t, kSlots> SlotHash{};  // its name's hash: most misses end without comparing names
  std::array<uint16_t, static_cast<size_t>(Tag::Count)> Flags{};
  constexpr Table() {
    for (size_t i = 0; i < std::size(kEntries); ++i) {
      // The mask stands in for a modulo because kSlots is a power of two. A probe that passes slot
      // 511 goes on at slot 0.
      size_t s = Hash(kEntries[i].Name) & (kSlots - 1);
      while (Slot[s] != 0) s = (s + 1) & (kSlots - 1);
      Slot[s] = static_cast<uint8_t>(i + 1);
      SlotHash[s] = Hash(kEntries[i].Name);
      // Ids without a row keep the zero they were initialized with, so Tag::Other belongs to no
      // category.
      Flags[static_cast<size_t>(kEntries[i].Id)] = kEntries[i].Flags;
    }
  }
};
constexpr Table kTable;

// Names are short: a byte loop beats a call to memcmp.
bool SameName(std::string_view a, std::string_view b) {
  // The loop indexes b by the length of a, so unequal lengths have to be ruled out first.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

TagName LookupTag(std::string_view lowerName) { return LookupTag(lowerName, Hash(lowerName)); }

// The hash must be NameHash of this very name: with any other value a known name is probed from
// the wrong slot and comes back as Other.
TagName LookupTag(std::string_view lowerName, uint32_t h) {
  // The longest known name, "annotation-xml", has 14 characters, so a longer one cannot match and
  // skips the probe. A longer name in the table needs a higher limit here.
  if (lowerName.size() <= 14) {
    for (size_t s = h & (kSlots - 1);; s = (s + 1) & (kSlots - 1)) {
      uint8_t i = kTable.Slot[s];
      // Insertion takes the first free slot from the same start and nothing is ever removed, so an
      // empty slot proves that the name is not in the table.
      if (i == 0) break;
      if (kTable.SlotHash[s] == h && SameName(kEntries[i - 1].Name, lowerName)) return {kEntries[i - 1].Id, h};
    }
  }
  return {Tag::Other, h};
}

// The initializer is a compile-time constant, so the flags are in place before any dynamic
// initializer in another file could read them.
const std::array<uint16_t, static_cast<size_t>(Tag::Count)> kTagFlags = kTable.Flags;

}  // namespace zema::host::finder
