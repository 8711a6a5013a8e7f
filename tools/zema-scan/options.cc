/*
 * Turns the scanner's arguments into an Options record, or into an error message that the caller
 * prints above the usage text. One pass sorts each argument into a path or an option. The tool's
 * own options are matched by name in a chain of tests, while the remaining double-dash names are
 * looked up in the host's settings table, which also decides how their values are read. Checks on
 * combinations follow the pass, since they need the final state of the options. Whether the paths
 * exist is left to the code that collects the inputs.
 */
#include "options.h"

#include "document/document_class.h"
#include "document/encoding_labels.h"
#include "runtime/host_settings.h"
#include "runtime/parse_number.h"

namespace zema::scan {

// Printed to standard output for --help and to standard error after a bad command line. The option
// names and defaults are plain text, not derived from the settings table, so a change there has to
// be repeated here.
const char kUsage[] =
    "Usage: zema-scan [OPTION]... PATH...\n"
    "Finds the script blocks of documents (HTML pages and script files), runs the zema plug-in over\n"
    "each with a YARA scanner attached, and reports every block it removed, blanked or left unscanned.\n"
    "PATH: files, or folders walked recursively; - reads standard input.\n"
    "\n"
    "Scanning:\n"
    "  --rules FILE        YARA rules for the scanner: a file, or a folder of *.yar files\n"
    "                      (repeatable; default: the bundled rules)\n"
    "  --js                take every input as one script block (default: .js, .mjs and .cjs\n"
    "                      files are scripts, .xhtml, .xht, .xml and .svg files XML, everything\n"
    "                      else HTML)\n"
    "  --charset LABEL     the charset every input is declared in, as a server's Content-Type\n"
    "                      would declare it (a byte-order mark still wins; default: what each\n"
    "                      page declares itself, else UTF-8 or the page's bytes)\n"
    "  --no-scan, --scan no\n"
    "                      process without scanning (the policy still applies)\n"
    "  --too-large=POLICY  blocks of 20480 bytes or more: windows (scan them in overlapping\n"
    "                      windows, the default), block (blank them as findings) or pass\n"
    "                      (report them unscanned)\n"
    "  --plugin PATH       the plug-in to load (default: the one installed with zema-scan)\n"
    "  --warnings          the rule compiler's warnings even when the run stops on an error\n"
    "\n"
    "Policy:\n"
    "  --remove-scripts, --remove-scripts yes|no\n"
    "                      the policy removes every script block (default: scripts stay)\n"
    "  --exempt-mask M     CategoryMask of the first exemption record (default: no record)\n"
    "\n"
    "Limits against hostile documents (each hit is reported):\n"
    "  --max-size N        larger documents are not scanned, an error (default 64M; K, M, G\n"
    "                      suffixes)\n"
    "  --max-depth N       nested elements whose namespace is tracked (default 512)\n"
    "  --max-attributes N  attributes examined per tag (default 256)\n"
    "  --max-srcdoc-depth N\n"
    "                      srcdoc and data: frames in frames scanned; deeper ones are blanked\n"
    "                      (default 3)\n"
    "Every setting that takes a value may also be given as --NAME=VALUE; sizes take K, M or G in\n"
    "any case, yes/no also on/off, true/false, 1/0.\n"
    "\n"
    "Output (without -o or --in-place nothing is written):\n"
    "  -o DIR              write each filtered document to DIR under its relative path\n"
    "  -o -                write the one filtered document to standard output (reports go to\n"
    "                      standard error)\n"
    "  --in-place          replace each changed input file, keeping its owner, group, mode and\n"
    "                      attributes\n"
    "  --follow-symlinks   with --in-place: write through a symbolic link to its target\n"
    "                      (default: refused)\n"
    "  --break-hardlinks   with --in-place: replace a file that has other hard links\n"
    "                      (default: refused)\n"
    "  --json              one JSON object a line for each removed, blanked or too-large block\n"
    "                      and each error (default: one readable line each)\n"
    "  --verdicts          one line per file: FILE: OK, FILE: FOUND NAME or FILE: ERROR CAUSE\n"
    "  --log FILE          append the report to FILE as well\n"
    "  --trace             the plug-in's trace lines to standard error\n"
    "\n"
    "Running:\n"
    "  -j N, -jN           files in parallel (default: one per processor)\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the versions of zema-scan, the plug-in and the rule engine\n"
    "\n"
    "A file that cannot be read, or whose scan failed for some block, is an error for that file;\n"
    "the others are scanned.\n"
    "Exit status: 1 something was found, removed or blanked (errors or not); 2 errors and\n"
    "nothing found; 0 otherwise.\n";

using host::ParseNumber;

// The option is the setting's name with two dashes in front, except that max-document-size is
// spelled --max-size. The lookup below compares against this result, so "--max-document-size"
// itself is not accepted.
std::string OptionName(const host::HostSettingInfo& setting) {
  return "--" + std::string(std::string_view(setting.Name) == "max-document-size" ? "max-size" : setting.Name);
}

namespace {

// Expects the name with its dashes and without any "=VALUE" part. A null result sends the caller
// on to the remaining options and finally to the unknown-option error.
const host::HostSettingInfo* HostSettingOfOption(std::string_view option) {
  for (const host::HostSettingInfo& setting : host::kHostSettings)
    if (option == OptionName(setting)) return &setting;
  return nullptr;
}

}  // namespace

// Returns nothing on failure, with the cause in error. When a single-valued option is repeated,
// the later value replaces the earlier one, while rule files and paths accumulate in the order
// given.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // This reference stays bound to the option even after a helper moves i on to its value, so
    // messages built from arg still name the option.
    const std::string& arg = args[i];
    // Paths and options may be mixed until "--", after which "--js" is a path too. A lone "-" is
    // kept as a path here and is taken as standard input when the inputs are collected, even after
    // "--".
    if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
      options.Paths.push_back(arg);
      continue;
    }
    // Consumes the next argument whatever it looks like, which is how "-o -" gets its dash without
    // adding standard input to the paths.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // An option whose value may also be joined to it: "--too-large=pass", "-j4".
    auto joined = [&](std::string_view name, std::string_view glue) {
      // The joined form needs at least one character after the glue. With an empty glue any longer
      // argument with that prefix matches, so "-json" is read as "-j" with the value "son" and
      // refused as a worker count.
      return arg == name || (arg.size() > name.size() + glue.size() && arg.compare(0, name.size(), name) == 0 &&
                             arg.compare(name.size(), glue.size(), glue) == 0);
    };
    // Call this only when arg is the bare name or begins with name and glue, because the cut is
    // made by length alone. For "--max-size=64M" the name has 10 characters and the glue 1, so the
    // value starts at index 11 and is "64M".
    auto joinedValue = [&](std::string_view name, std::string_view glue, std::string& out) {
      if (arg == name) return value(out);
      out = arg.substr(name.size() + glue.size());
      return true;
    };
    std::string text;
    uint64_t number;
    if (arg == "--") {
      endOfOptions = true;
    } else if (arg == "--rules") {
      if (!value(text)) return std::nullopt;
      options.Host.RuleFiles.push_back(text);
    } else if (arg == "--remove-scripts") {
      options.Host.Settings.RemoveScripts = true;
    } else if (arg == "--no-scan") {
      options.Host.Settings.Scan = false;
    } else if (arg == "-o") {
      if (!value(options.OutputDir)) return std::nullopt;
      // An empty OutputDir means that no -o was given, both in the check after the loop and when
      // inputs are collected, so an empty value cannot be let through.
      if (options.OutputDir.empty()) {
        error = "-o: empty folder name";
        return std::nullopt;
      }
    } else if (arg == "--in-place") {
      options.InPlace = true;
    } else if (arg == "--follow-symlinks") {
      options.FollowSymlinks = true;
    } else if (arg == "--break-hardlinks") {
      options.BreakHardlinks = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "--verdicts") {
      options.Verdicts = true;
    } else if (arg == "--log") {
      if (!value(options.LogFile)) return std::nullopt;
      if (options.LogFile.empty()) {
        error = "--log: empty file name";
        return std::nullopt;
      }
    } else if (arg == "--warnings") {
      options.Warnings = true;
    } else if (arg == "--version") {
      // Unlike --help this does not end the parsing, so a bad argument further on is still an
      // error.
      options.Version = true;
    } else if (arg == "--js") {
      options.AllJs = true;
    } else if (arg == "--charset") {
      if (!value(text)) return std::nullopt;
      // The label is tested first, so only a known one is placed in the media type below. Options
      // then holds the charset as the Content-Type parser returns it, not necessarily as typed.
      if (!host::EncodingForLabel(text)) {
        error = "--charset: not a charset label browsers know: " + text;
        return std::nullopt;
      }
      options.Charset = host::ParseMediaType("text/plain; charset=" + text).Charset;
    } else if (joined("-j", "")) {
      if (!joinedValue("-j", "", text)) return std::nullopt;
      // The upper bound is enforced by ParseNumber and zero is refused separately. The order
      // matters: number has no initial value and is read only once the parse has succeeded.
      if (!ParseNumber(text, 4096, number) || number == 0) {
        error = "-j: not a worker count from 1 to 4096: " + text;
        return std::nullopt;
      }
      options.Jobs = static_cast<unsigned>(number);
    } else if (const host::HostSettingInfo* setting =
                   arg.size() > 2 && arg.compare(0, 2, "--") == 0
                       ? HostSettingOfOption(std::string_view(arg).substr(0, arg.find('=')))
                       : nullptr) {
      // --NAME VALUE or --NAME=VALUE, for every host setting.
      const std::string name = arg.substr(0, arg.find('='));
      // When there is no "=", name equals arg and the value is the next argument. "--max-depth="
      // gives an empty value, which is left for the setting to judge.
      if (!joinedValue(name, "=", text)) return std::nullopt;
      // On failure error holds only the setting's complaint. It is then wrapped with the option's
      // name and the offending text, with "nothing" standing in for an empty value.
      if (!host::ApplyHostSetting(options.Host, *setting, text, error)) {
        error = name + ": " + error + ", not " + (text.empty() ? "nothing" : text);
        return std::nullopt;
      }
    } else if (arg == "--trace") {
      options.Trace = true;
    } else if (arg == "-h" || arg == "--help") {
      options.Help = true;
      // Leaves before the checks below, so --help needs no path and is not stopped by options that
      // exclude each other.
      return options;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (!options.OutputDir.empty() && options.InPlace) {
    error = "-o and --in-place exclude each other";
    return std::nullopt;
  }
  if ((options.FollowSymlinks || options.BreakHardlinks) && !options.InPlace) {
    // When both options were given without --in-place, only --follow-symlinks is named.
    error = std::string(options.FollowSymlinks ? "--follow-symlinks" : "--break-hardlinks") + " needs --in-place";
    return std::nullopt;
  }
  // Placed after the combination checks but before the path check: "--version" alone is accepted,
  // while "--version -o out --in-place" is still refused.
  if (options.Version) return options;
  if (options.Paths.empty()) {
    error = "no input given";
    return std::nullopt;
  }
  return options;
}

}  // namespace zema::scan
