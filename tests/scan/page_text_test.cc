// Choosing a page's encoding as browsers do (mark, declared label, <meta> prescan, XML declaration) and
// reading it: labels by the standard's table, views whose offsets land on the page's bytes, and the
// encodings whose bytes would mislead a byte-wise reading.
#include <gtest/gtest.h>

#include "carriers/block_finder.h"
#include "document/charset_prescan.h"
#include "document/encoding_labels.h"
#include "document/page_text.h"

using zema::host::EncodingForLabel;
using zema::host::EncodingReading;
using zema::host::PageText;
using zema::host::ReadPageText;

namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(EncodingLabels, TheStandardsNamesAndReadings) {
  const std::pair<const char*, const char*> cases[] = {
      {"866", "IBM866"},  // the first label of the table and the last
      {"x-x-big5", "Big5"},
      {" Shift_JIS\t", "Shift_JIS"},
      {"CSISO2022JP", "ISO-2022-JP"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"gb2312", "GBK"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"unicode-1-1-utf-8", "UTF-8"},
  };
  for (const auto& [label, name] : cases) {
    auto encoding = EncodingForLabel(label);
    ASSERT_TRUE(encoding) << label;
    EXPECT_EQ(encoding->Name, name) << label;
  }
  for (const char* unknown : {"", "utf-7", "iso-2022-jp-2", "ucs-4", "utf8 x"})
    EXPECT_FALSE(EncodingForLabel(unknown)) << unknown;
  EXPECT_EQ(EncodingForLabel("sjis")->Reading, EncodingReading::Iconv);
  EXPECT_EQ(EncodingForLabel("gb18030")->Reading, EncodingReading::Iconv);
  EXPECT_EQ(EncodingForLabel("hz-gb-2312")->Reading, EncodingReading::Replacement);
  EXPECT_EQ(EncodingForLabel("euc-jp")->Reading, EncodingReading::Bytes);
  EXPECT_EQ(EncodingForLabel("koi8-u")->Reading, EncodingReading::Bytes);
}

TEST(CharsetPrescan, FindsWhatTheStandardsPrescanFinds) {
  const std::pair<std::string, const char*> cases[] = {
      {"<meta charset=\"iso-2022-jp\">", "ISO-2022-JP"},
      {"<!doctype html><html><head><META CHARSET=Shift_JIS>", "Shift_JIS"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">", "Big5"},
      {"<meta content='text/html; charset = \"euc-kr\"' http-equiv=content-type>", "EUC-KR"},
      {"<meta content=\"text/html; charset=gbk\">", nullptr},  // content without the pragma
      {"<meta charset=\"bogus\"><meta charset=gbk>", "GBK"},   // an unknown label is passed over
      {"<meta charset=utf-16le>", "UTF-8"},                    // the page was read as bytes to find it
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<!-- <meta charset=big5> --><meta charset=sjis>", "Shift_JIS"},
      {"<!--><meta charset=big5>", "Big5"},  // "<!-->" is a whole comment
      {"<div title='<meta charset=big5>'><meta/charset=euc-jp>", "EUC-JP"},
      {"<?php <meta charset=big5> ?>", nullptr},
      {"<metal charset=big5>", nullptr},
      {std::string(1024, ' ') + "<meta charset=big5>", nullptr},  // past the first 1024 bytes
  };
  for (const auto& [page, name] : cases) {
    auto encoding = zema::host::PrescanHtmlEncoding(Bytes(page));
    EXPECT_EQ(encoding ? encoding->Name : std::string_view("none"), name ? name : "none") << page;
  }
  EXPECT_EQ(zema::host::XmlDeclaredEncoding(Bytes("<?xml version='1.0' encoding=\"Shift_JIS\"?><a/>"))->Name,
            "Shift_JIS");
  EXPECT_FALSE(zema::host::XmlDeclaredEncoding(Bytes("<?xml version='1.0'?><a encoding='big5'/>")));
}

TEST(PageText, TheMarkThenTheDeclaredLabelThenThePage) {
  const std::string meta = "<meta charset=shift_jis>x";
  EXPECT_EQ(ReadPageText(Bytes(meta), false, "").Chosen.Name, "Shift_JIS");
  EXPECT_EQ(ReadPageText(Bytes(meta), false, "utf-8").Chosen.Name, "UTF-8");
  EXPECT_EQ(ReadPageText(Bytes("\xEF\xBB\xBF" + meta), false, "big5").Chosen.Name, "UTF-8");
  EXPECT_EQ(ReadPageText(Bytes(std::string_view("\xFF\xFE<\0", 4)), false, "big5").Encoding, zema::host::TextEncoding::Utf16Le);
  // XML takes its own declaration, never a <meta>.
  EXPECT_EQ(ReadPageText(Bytes(meta), true, "").Chosen.Name, "UTF-8");
  EXPECT_EQ(ReadPageText(Bytes("<?xml version='1.0' encoding='big5'?><a/>"), true, "").Chosen.Name, "Big5");
}

TEST(PageText, ConvertedViewsMapToThePagesBytes) {
  struct Case {
    const char* Charset;
    std::string Page;
    std::string View;  // the view's text, UTF-8
  };
  const Case cases[] = {
      // ISO-2022-JP: the escapes are no text, and JIS X 0208 pairs are one character each.
      {"iso-2022-jp", "<scr\x1b(Bipt>\x1b$B$\"\x1b(B</script>", "<script>\xE3\x81\x82</script>"},
      // Shift_JIS and Big5: a second byte 0x5C is half a character, not a backslash.
      {"shift_jis", "\"\x95\x5C\";", "\"\xE8\xA1\xA8\";"},
      {"big5", "'\xA5\x5C'", "'\xE5\x8A\x9F'"},
      {"shift_jis", "a\x80z", "a\xEF\xBF\xBDz"},  // a byte that starts no character
      {"shift_jis", "a\x95", "a\xEF\xBF\xBD"},    // a character cut off at the end
      {"iso-2022-jp", "\x1b$B$", "\xEF\xBF\xBD"},
      // Escapes longer than iconv is given at a time.
      {"iso-2022-jp", "a\x1b(B\x1b(J\x1b(B\x1b(J\x1b(B\x1b(J\x1b(B\x1b(J\x1b(B\x1b(J\x1b$B$\"\x1b(Bb",
       "a\xE3\x81\x82" "b"},
      {"iso-2022-kr", "<script>x()</script>", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const PageText text = ReadPageText(Bytes(c.Page), false, c.Charset);
    EXPECT_TRUE(text.Converted) << c.Charset;
    EXPECT_EQ(text.View.Text, c.View) << c.Charset;
    ASSERT_EQ(text.View.Offsets.size(), text.View.Text.size() + 1) << c.Charset;
    EXPECT_EQ(text.View.Offsets.back(), c.Page.size()) << c.Charset;
    for (size_t i = 1; i < text.View.Offsets.size(); ++i) EXPECT_LE(text.View.Offsets[i - 1], text.View.Offsets[i]);
  }
  // A script in an ISO-2022-JP page: a copy of its text, its range the page's bytes up to the end tag.
  const std::string page = "<p>\x1b$B$\"\x1b(B</p><script>a\x1b$B$\"\x1b(Bb</script>";
  zema::host::BlockFinder finder([](const std::string&) { return false; }, {});
  auto found = finder.FindHtml(ReadPageText(Bytes(page), false, "csiso2022jp"), Bytes(page));
  ASSERT_EQ(found.Carriers.size(), 1u);
  EXPECT_FALSE(found.Carriers[0].InPlace);
  EXPECT_EQ(found.Carriers[0].Text, "a\xE3\x81\x82" "b");
  EXPECT_EQ(page.substr(found.Carriers[0].Offset, found.Carriers[0].Length), "a\x1b$B$\"\x1b(Bb");
}

}  // namespace
