// The element names the script finder's tree rules tell apart, and the categories those rules use.
// Every other name is Tag::Other and is told apart from its peers by a hash of its lower-case name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zema::host::finder {

enum class Tag : uint8_t {
  Other,
  // HTML
  A, Address, Applet, Area, Article, Aside, B, Base, Basefont, Bgsound, Big, Blockquote, Body, Br,
  Button, Caption, Center, Code, Col, Colgroup, Dd, Details, Dialog, Dir, Div, Dl, Dt, Em, Embed,
  Fieldset, Figcaption, Figure, Font, Footer, Form, Frame, Frameset, H1, H2, H3, H4, H5, H6, Head,
  Header, Hgroup, Hr, Html, I, Iframe, Image, Img, Input, Keygen, Li, Link, Listing, Main, Marquee,
  Menu, Meta, Nav, Nobr, Noembed, Noframes, Noscript, Object, Ol, Optgroup, Option, P, Param,
  Plaintext, Pre, Rb, Rp, Rt, Rtc, Ruby, S, Script, Section, Select, Small, Source, Span, Strike,
  Strong, Style, Sub, Summary, Sup, Table, Tbody, Td, Template, Textarea, Tfoot, Th, Thead, Title,
  Tr, Track, Tt, U, Ul, Var, Wbr, Xmp,
  // foreign content
  Svg, Math, ForeignObject, Desc, Mi, Mo, Mn, Ms, Mtext, AnnotationXml, Mglyph, Malignmark,
  Count
};

struct TagName {
  Tag Id = Tag::Other;
  uint32_t Hash = 0;  // of the lower-case name, for telling Other elements apart
};

[[nodiscard]] TagName LookupTag(std::string_view lowerName);
// The same, given NameHash(lowerName) already (the tokenizer computes it while reading the name).
[[nodiscard]] TagName LookupTag(std::string_view lowerName, uint32_t hash);

constexpr uint32_t kNameHashSeed = 2166136261u;
constexpr uint32_t NameHashStep(uint32_t h, uint8_t c) { return (h ^ c) * 16777619u; }
constexpr uint32_t NameHash(std::string_view s) {
  uint32_t h = kNameHashSeed;
  for (char c : s) h = NameHashStep(h, static_cast<uint8_t>(c));
  return h;
}

// Categories of HTML elements (foreign elements are looked up by namespace where the rules say so).
enum TagFlag : uint16_t {
  kSpecial = 1 << 0,      // the "special" category of the tree rules
  kVoid = 1 << 1,         // never pushed on the stack of open elements
  kClosesP = 1 << 2,      // a start tag that first closes an open p in button scope
  kFormatting = 1 << 3,   // closed by the adoption agency
  kBreakout = 1 << 4,     // a start tag that leaves foreign content
  kScopeMarker = 1 << 5,  // bounds "has an element in scope" (HTML ones; foreign ones by namespace)
  kTableCtx = 1 << 6,     // decides the table insertion modes
  kBlockEnd = 1 << 7,     // an end tag that closes its element if it is in scope
  kNotFramesetOk = 1 << 8,  // a start tag after which a frameset is no longer accepted
};

extern const std::array<uint16_t, static_cast<size_t>(Tag::Count)> kTagFlags;
[[nodiscard]] inline uint16_t TagFlags(Tag tag) { return kTagFlags[static_cast<size_t>(tag)]; }

}  // namespace zema::host::finder
