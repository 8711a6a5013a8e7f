// accept-all-milter -p SOCKET: a milter that takes every header and body chunk and changes nothing,
// the ceiling a content milter is measured against: the protocol's own cost and nothing else.
#include <libmilter/mfapi.h>

#include <cstdio>
#include <cstring>

namespace {

sfsistat Continue(SMFICTX*) { return SMFIS_CONTINUE; }
sfsistat OnHeader(SMFICTX*, char*, char*) { return SMFIS_CONTINUE; }
sfsistat OnBody(SMFICTX*, unsigned char*, size_t) { return SMFIS_CONTINUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "-p") != 0) {
    std::fputs("usage: accept-all-milter -p SOCKET\n", stderr);
    return 2;
  }
  smfiDesc description{};
  description.xxfi_name = const_cast<char*>("accept-all");
  description.xxfi_version = SMFI_VERSION;
  description.xxfi_header = OnHeader;
  description.xxfi_eoh = Continue;
  description.xxfi_body = OnBody;
  description.xxfi_eom = Continue;
  if (smfi_setconn(argv[2]) != MI_SUCCESS || smfi_register(description) != MI_SUCCESS ||
      smfi_opensocket(true) != MI_SUCCESS) {
    std::fprintf(stderr, "accept-all-milter: cannot listen on %s\n", argv[2]);
    return 2;
  }
  return smfi_main() == MI_SUCCESS ? 0 : 1;
}
