/*
 * Checks that content decoded from a transfer encoding and encoded again still decodes to the same
 * bytes and keeps the line-break style and ending of the original text. The original is passed to
 * EncodeTransfer as the model for both.
 */
#include "transfer_codec.h"

#include <gtest/gtest.h>

namespace zema::milter {
namespace {

TEST(TransferCodec, ReencodingKeepsTheOriginalsLineBreaksAndEnding) {
  struct Case {
    TransferEncoding Encoding;
    std::string Original;  // raw, as in a message
    std::string Decoded;
  };
  const std::string longLine(100, 'a');
  // Quoted-printable text decodes with LF line breaks even from a CRLF original, while Identity
  // leaves its bytes as they are.
  const Case cases[] = {
      {TransferEncoding::Base64, "aGVsbG8=\r\n", "hello"},
      {TransferEncoding::Base64, "aGVsbG8=", "hello"},
      {TransferEncoding::Base64, "aGVsbG8=\n\n", "hello"},
      {TransferEncoding::QuotedPrintable, "caf=C3=A9 =3D\r\nnext\r\n", "caf\xC3\xA9 =\nnext\n"},
      {TransferEncoding::QuotedPrintable, "soft=\r\nbreak", "softbreak"},
      {TransferEncoding::Identity, "as is\r\n", "as is\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Original);
    EXPECT_EQ(DecodeTransfer(c.Encoding, c.Original), c.Decoded);
    std::string encoded = EncodeTransfer(c.Encoding, c.Decoded, c.Original);
    // The decoded forms are compared because the encoded text may differ: the soft break in
    // "soft=\r\nbreak" need not come back.
    EXPECT_EQ(DecodeTransfer(c.Encoding, encoded), c.Decoded);
    // Same ending; CRLF originals get no bare LF, LF originals no CR.
    EXPECT_EQ(encoded.substr(encoded.find_last_not_of("\r\n") + 1),
              c.Original.substr(c.Original.find_last_not_of("\r\n") + 1));
    bool crlf = c.Original.find("\r\n") != std::string::npos;
    for (size_t i = 0; i < encoded.size(); ++i)
      if (encoded[i] == '\n') {
        EXPECT_EQ(i > 0 && encoded[i - 1] == '\r', crlf) << "at " << i;
      }
  }
  // Long lines come back within the 76-character line limit.
  std::string qp = EncodeTransfer(TransferEncoding::QuotedPrintable, longLine + "\n", "x\r\n");
  // The position of the first CRLF is the length of the first line; a missing CRLF gives npos and
  // fails too.
  EXPECT_LE(qp.find("\r\n"), 76u);
  EXPECT_EQ(DecodeTransfer(TransferEncoding::QuotedPrintable, qp), longLine + "\n");
}

}  // namespace
}  // namespace zema::milter
