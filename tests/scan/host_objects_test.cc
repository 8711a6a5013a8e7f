// The objects the host hands to the plug-in: the document's edits and the policy answers.
#include <gtest/gtest.h>

#include "scanner/host_objects.h"

using zema::host::Document;
using zema::host::PolicyHost;
using namespace std::string_literals;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
// The pointer borrows the string's storage, so a temporary argument lasts only until the end of
// the full expression that makes the call.
const uint8_t* Data(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(Document, ReplaceRangeEditsTheBytes) {
  struct Case {
    int32_t Start, Count;
    // A std::string keeps its length, so a replacement holding a zero byte is passed and compared
    // whole.
    std::string With;
    std::string Expected;
  };
  // The text is 12 bytes long. Replacing the 3 bytes at 4 with one blank leaves it between the
  // blanks at 3 and 7, hence three in a row; start 12 with count 0 appends.
  const Case cases[] = {
      {4, 3, " ", "var   = 1;"},
      {0, 12, " ", " "},
      {12, 0, "!", "var abc = 1;!"},
      {4, 3, "\0 "s, "var \0  = 1;"s},  // a UTF-16 blank is two bytes
  };
  for (const Case& c : cases) {
    Document document(Bytes("var abc = 1;"));
    EXPECT_EQ(document.ReplaceRange(c.Start, c.Count, Data(c.With), static_cast<int32_t>(c.With.size())),
              zema::RESULT_OK);
    EXPECT_EQ(Text(document.Bytes()), c.Expected);
    EXPECT_TRUE(document.Changed());
  }
}

TEST(Document, ReplaceRangeRefusesRangesOutsideTheDocument) {
  struct Case {
    int32_t Start, Count, NewCount;
    bool NullBytes;
  };
  // Start 12 is valid only with count 0, and 13 is refused even when nothing is to be removed.
  const Case cases[] = {{-1, 1, 1, false}, {0, 13, 1, false}, {12, 1, 1, false}, {13, 0, 1, false},
                        {5, -1, 1, false}, {0, 1, -1, false}, {0, 1, 1, true}};
  for (const Case& c : cases) {
    // A fresh document for each case ties Changed() to this call alone.
    Document document(Bytes("var abc = 1;"));
    EXPECT_EQ(document.ReplaceRange(c.Start, c.Count, c.NullBytes ? nullptr : Data(" "), c.NewCount),
              zema::RESULT_INVALID_ARG)
        << c.Start << "," << c.Count << "," << c.NewCount;
    EXPECT_EQ(Text(document.Bytes()), "var abc = 1;");
    EXPECT_FALSE(document.Changed());
  }
}

TEST(Document, ReplacementMayComeFromTheDocumentItself) {
  Document document(Bytes("var abc = 1;"));
  // The source is the 8 bytes "abc = 1;" inside the buffer being edited. Growing from 12 to 16
  // bytes may move or overwrite them, so they must be preserved before the edit.
  EXPECT_EQ(document.ReplaceRange(0, 4, document.GetBuffer() + 4, 8), zema::RESULT_OK);
  EXPECT_EQ(Text(document.Bytes()), "abc = 1;abc = 1;");
}

TEST(PolicyHost, AnswersFromTheCommandLinePolicy) {
  PolicyHost keep(false, std::nullopt);
  EXPECT_EQ(keep.IsCategoryBlocked(100), 0);
  // Without a mask the list is still returned, but empty.
  EXPECT_EQ(keep.GetExemptions()->First, keep.GetExemptions()->End);

  PolicyHost remove(true, 0x101u);
  EXPECT_EQ(remove.IsCategoryBlocked(100), 1);
  EXPECT_EQ(remove.IsCategoryBlocked(300), 0);  // the policy is about scripts only
  const zema::ExemptionList* list = remove.GetExemptions();
  // Stops the test here if the list is empty, since First is dereferenced next.
  ASSERT_EQ(list->End - list->First, 1);
  EXPECT_EQ(list->First->CategoryMask, 0x101u);

  EXPECT_EQ(remove.ReportDetection(1, 100, "(Script)", ""), zema::RESULT_OK);
  EXPECT_EQ(remove.ReportDetection(1, 303, "", "Rule"), zema::RESULT_OK);
  auto reports = remove.TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Label, "(Script)");
  EXPECT_EQ(reports[1].Name, "Rule");
  // Taking the reports empties the host's list, so none is handed out twice.
  EXPECT_TRUE(remove.TakeReports().empty());
}

}  // namespace
