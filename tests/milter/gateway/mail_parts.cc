// mail_parts FILE: one line per leaf part, "NUMBER TYPE ENCODING LENGTH".
// mail_parts FILE NUMBER: that part's decoded content (UTF-16 with a byte-order mark as UTF-8).
#include <gmime/gmime.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "mime_parts.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: mail_parts FILE [NUMBER]\n", stderr);
    return 2;
  }
  // A file that cannot be opened sets failbit without eofbit and so ends with status 2, while an
  // empty file is read as an empty message.
  std::ifstream in(argv[1], std::ios::binary);
  std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return 2;
  g_mime_init();
  // With a NUMBER the status stays 1 until a part of that number is written; a listing ends with 0
  // even when there are no parts.
  int status = argc == 3 ? 1 : 0;
  for (const zema::milter::tests::LeafPart& part : zema::milter::tests::LeafParts(message)) {
    if (argc == 2) {
      std::printf("%s %s %s %zu\n", part.Number.c_str(), part.Type.c_str(), part.Encoding.c_str(), part.Content.size());
    } else if (part.Number == argv[2]) {
      std::string text = part.Content;
      bool le = text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE';
      bool be = text.size() >= 2 && text[0] == '\xFE' && text[1] == '\xFF';
      if (le || be) {
        gsize written = 0;
        // The two mark bytes are left out of the input, and written gives the length, so a zero
        // character does not cut the text short. A failed conversion returns null and prints
        // nothing.
        gchar* utf8 = g_convert(text.data() + 2, static_cast<gssize>(text.size() - 2), "UTF-8",
                                le ? "UTF-16LE" : "UTF-16BE", nullptr, &written, nullptr);
        text = utf8 ? std::string(utf8, written) : std::string();
        g_free(utf8);
      }
      std::fwrite(text.data(), 1, text.size(), stdout);
      status = 0;
    }
  }
  g_mime_shutdown();
  return status;
}
