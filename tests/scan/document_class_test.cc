/*
 * Checks how a declared media type, a file name and the leading bytes together settle a document's
 * kind, sniffing and encoding: the shared table drives the type and name alone, and a second test
 * adds leading bytes that contradict the label.
 */
#include "document/document_class.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "document_classes.h"

namespace zema::host {
namespace {

TEST(DocumentClass, SharedTable) {
  for (const testing::DocumentClassCase& c : testing::kDocumentClassCases) {
    const DocumentClass got = ClassifyDocument({c.MediaType, c.FileName});
    SCOPED_TRACE(std::string(c.MediaType) + " | " + std::string(c.FileName));
    EXPECT_EQ(got.Kind, c.Kind);
    EXPECT_EQ(got.SniffBinary, c.Sniff);
    EXPECT_EQ(got.Encoding, c.Encoding);
  }
}

// A byte-order mark wins over the label, as in browsers; without a mark the label decides.
TEST(DocumentClass, MarkBeforeLabel) {
  const std::vector<uint8_t> le = {0xFF, 0xFE, '<', 0}, be = {0xFE, 0xFF, 0, '<'}, utf8 = {0xEF, 0xBB, 0xBF, '<'};
  EXPECT_EQ(ClassifyDocument({"text/html; charset=utf-16be", "", le}).Encoding, TextEncoding::Utf16Le);
  EXPECT_EQ(ClassifyDocument({"text/html", "", be}).Encoding, TextEncoding::Utf16Be);
  EXPECT_EQ(ClassifyDocument({"text/html; charset=utf-16", "", utf8}).Encoding, TextEncoding::Bytes);
  // A single byte is too short for a mark, so the label decides, and plain utf-16 means
  // little-endian.
  EXPECT_EQ(ClassifyDocument({"text/html; charset=utf-16", "", std::vector<uint8_t>{'<'}}).Encoding,
            TextEncoding::Utf16Le);
  // The first charset parameter wins, with its quotes removed and its letters lowered.
  EXPECT_EQ(ClassifyDocument({"text/html; charset=\"UTF-8\"; charset=utf-16"}).Charset, "utf-8");
}

}  // namespace
}  // namespace zema::host
