/*
 * Turns the lexer tool's command line into an Options record, or into one line saying why that
 * cannot be done. A single pass over argv fills the record as it goes, with options and the input
 * name in any order. Options that take a value pull it from the next position through two small
 * helpers that share the loop index. Rules that relate one option to another wait until the pass
 * is over, so that the order of arguments does not matter. A request for help, the version or a
 * name's hash skips those rules.
 */
#include "options.h"

#include <string_view>

#include "runtime/parse_number.h"
#include "lexer/lexer.h"

namespace zema::lextool {

// The text contains a literal %08X, so it has to be printed as data and not passed as a printf
// format. The defaults are written out by hand and must be kept in step with the initial values in
// Options.
const char kUsage[] =
    "Usage: zema-lex [OPTION]... [FILE|-]\n"
    "Runs the zema JavaScript lexer on one input (standard input when FILE is absent or -)\n"
    "and prints its token stream.\n"
    "\n"
    "Input:\n"
    "  --wide              two bytes per character (default: one byte per character)\n"
    "  --big-endian        with --wide: the first byte of a character is its high byte\n"
    "                      (default: little-endian)\n"
    "  --reader            reader mode: read FILE through the services table's file\n"
    "                      operations instead of from memory (FILE required)\n"
    "  --start-offset N    reader mode: the byte offset to start at (default 0)\n"
    "  --count N           the number of bytes to lex (default: the whole input from\n"
    "                      the start offset); a count beyond the input is refused\n"
    "  --count unbounded   reader mode: read until the file ends\n"
    "  --known FILE        known identifier hashes, one a line, 0x-hex or decimal\n"
    "                      (default: none)\n"
    "\n"
    "Output:\n"
    "  --json              one JSON object a line per token, in stream order, the end\n"
    "                      token included (default: one readable line per token)\n"
    "  --quiet             print no tokens\n"
    "  --repeat N          lex the input N times in-process and print one summary line\n"
    "                      (bytes, tokens, repeat, seconds, MBps) to standard error\n"
    "  --hash NAME         print the identifier hash of NAME as 0x%08X and exit\n"
    "\n"
    "  --help              print this help and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "Numbers are decimal or 0x-hex. Exit status: 0 on success, 2 on a bad command line\n"
    "or an input that cannot be read.\n";

// On failure *options already holds whatever was parsed before the bad argument, so it is usable
// only after a true result.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  bool haveInput = false;
  bool startGiven = false;
  bool unbounded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advancing i here keeps the loop from reading the value as an argument of its own. The value
    // is taken as it stands, even with a leading dash: "--known --json" names a file called
    // "--json".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    auto number = [&](uint32_t* out) {
      std::string text;
      if (!value(&text)) return false;
      uint64_t parsed = 0;
      // The bound of UINT32_MAX is what makes the narrowing cast below lossless.
      if (!host::ParseNumber(text, UINT32_MAX, parsed)) {
        *error = "option " + arg + ": not a 32-bit number: " + text;
        return false;
      }
      *out = static_cast<uint32_t>(parsed);
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      // Later arguments are not looked at: "--help --bogus" succeeds, while "--bogus --help"
      // fails.
      options->Help = true;
      return true;
    } else if (arg == "--version") {
      options->Version = true;
      return true;
    } else if (arg == "--wide") {
      options->Wide = true;
    } else if (arg == "--big-endian") {
      options->BigEndian = true;
    } else if (arg == "--reader") {
      options->Reader = true;
    } else if (arg == "--json") {
      options->Json = true;
    } else if (arg == "--quiet") {
      options->Quiet = true;
    } else if (arg == "--start-offset") {
      if (!number(&options->StartOffset)) return false;
      // Offset 0 is also the default, so the value alone cannot show that the option was given.
      startGiven = true;
    } else if (arg == "--count") {
      std::string text;
      if (!value(&text)) return false;
      uint64_t count = 0;
      if (text == "unbounded") {
        // The marker shares the 32-bit field with real counts. Typed numbers are therefore bounded
        // one below it, so that none can be mistaken for it.
        count = LEX_UNBOUNDED;
        unbounded = true;
      } else if (!host::ParseNumber(text, LEX_UNBOUNDED - 1, count)) {
        *error = "option --count: not a count below 0xFFFFFFFF or \"unbounded\": " + text;
        return false;
      }
      options->Count = static_cast<uint32_t>(count);
    } else if (arg == "--known") {
      if (!value(&options->KnownFile)) return false;
      // An empty KnownFile stands for "no known hashes", so an empty value would silently act as
      // if the option were absent.
      if (options->KnownFile.empty()) {
        *error = "option --known needs a file name";
        return false;
      }
    } else if (arg == "--hash") {
      std::string name;
      if (!value(&name)) return false;
      // HashName is an optional, so an empty name still counts as a request.
      options->HashName = name;
    } else if (arg == "--repeat") {
      if (!number(&options->Repeat)) return false;
      // Zero is how Options says that --repeat was not given.
      if (options->Repeat == 0) {
        *error = "option --repeat needs a count of at least 1";
        return false;
      }
    } else if (arg != "-" && arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (haveInput) {
      *error = "more than one input given: " + arg;
      return false;
    } else {
      // A flag records that an input was seen, because "-" is both the default and a legal
      // argument: "- -" is refused as two inputs.
      options->Input = arg;
      haveInput = true;
    }
  }
  if (options->HashName) return true;
  // Input starts out as "-", so this catches a missing FILE as well as an explicit "-".
  if (options->Reader && options->Input == "-") {
    *error = "--reader needs a FILE (standard input cannot be read again)";
    return false;
  }
  if (startGiven && !options->Reader) {
    *error = "--start-offset applies to reader mode only (add --reader)";
    return false;
  }
  if (unbounded && !options->Reader) {
    *error = "--count unbounded applies to reader mode only (add --reader)";
    return false;
  }
  return true;
}

}  // namespace zema::lextool
