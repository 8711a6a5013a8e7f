#include "input_list.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace zema::scan {
namespace {

// A file is what its name declares (a page, a script); a file whose name declares neither, standard input
// among them, is read as a page unless its bytes are a known binary format.
host::DocumentClass ClassOf(const fs::path& path, const Options& options) {
  if (options.AllJs) return host::DocumentClass::Declared(host::DocumentKind::Script);
  host::DocumentClass document = host::ClassifyDocument({{}, path.filename().string()});
  if (!options.Charset.empty()) {
    document.Charset = options.Charset;
    document.Encoding = host::EncodingOfLabel(options.Charset);
  }
  return document;
}

std::string Describe(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory ? "no such file or folder" : ec.message();
}

// The documents found before an error are kept: they are scanned, and the error is reported.
void WalkFolder(const std::string& root, const Options& options, std::vector<InputFile>& inputs,
                std::vector<InputProblem>& problems) {
  std::error_code ec;
  std::vector<InputFile> found;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  std::string current = root;  // the entry an error is about: a folder fails when it is entered
  for (; !ec && it != end; it.increment(ec)) {
    current = it->path().string();
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;  // folders are walked; devices and sockets skipped
    fs::path relative = it->path().lexically_relative(root);
    found.push_back({it->path().string(), relative.string(), false, ClassOf(it->path(), options)});
  }
  if (ec) problems.push_back({current, current + ": cannot read the folder: " + Describe(ec)});
  std::sort(found.begin(), found.end(), [](const InputFile& a, const InputFile& b) { return a.Path < b.Path; });
  inputs.insert(inputs.end(), found.begin(), found.end());
}

}  // namespace

bool CollectInputs(const Options& options, std::vector<InputFile>& inputs, std::vector<InputProblem>& problems,
                   std::string& error) {
  bool stdinTaken = false;
  for (const std::string& path : options.Paths) {
    if (path == "-") {
      if (stdinTaken) {
        error = "-: standard input can be read only once";
        return false;
      }
      if (options.InPlace) {
        error = "-: standard input cannot be replaced in place";
        return false;
      }
      stdinTaken = true;
      inputs.push_back({"-", "stdin", true, ClassOf({}, options)});
      continue;
    }
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      problems.push_back({path, path + ": " + (ec ? Describe(ec) : "no such file or folder")});
      continue;
    }
    if (fs::is_directory(status)) {
      WalkFolder(path, options, inputs, problems);
    } else {
      inputs.push_back({path, fs::path(path).filename().string(), false, ClassOf(path, options)});
    }
  }
  if (!options.OutputDir.empty()) {
    // Two inputs with one output name would overwrite each other.
    std::map<std::string, const std::string*> names;
    for (const InputFile& input : inputs) {
      auto [at, fresh] = names.emplace(fs::path(input.OutputName).lexically_normal().string(), &input.Path);
      if (!fresh) {
        error = input.Path + ": same output name as " + *at->second + " (" + input.OutputName + ")";
        return false;
      }
    }
  }
  return true;
}

}  // namespace zema::scan
