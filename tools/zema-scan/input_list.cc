#include "input_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace zema::scan {
namespace {

// A file is what its name declares (a page, a script); a file whose name declares neither, standard input
// among them, is read as a page unless its bytes are a known binary format.
host::DocumentClass ClassOf(const std::string& fileName, const Options& options) {
  if (options.AllJs) return host::DocumentClass::Declared(host::DocumentKind::Script);
  host::DocumentClass document = host::ClassifyDocument({{}, fileName});
  if (!options.Charset.empty()) {
    document.Charset = options.Charset;
    document.Encoding = host::EncodingOfLabel(options.Charset);
  }
  return document;
}

std::string Describe(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory ? "no such file or folder" : ec.message();
}

// A folder's entry as std::filesystem names it: a separator between, unless the folder ends in one.
std::string Join(const std::string& folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path += name;
}

// A folder opened below its parent's descriptor (the path is not looked up again); a link is followed
// only for the operand itself.
DIR* OpenFolder(int parent, const char* name, bool followLink) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return nullptr;
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return folder;
}

// An entry's type as fstatat gives it (flags: AT_SYMLINK_NOFOLLOW or 0); DT_UNKNOWN when it cannot.
unsigned char TypeAt(int folder, const char* name, int flags) {
  struct stat status{};
  if (::fstatat(folder, name, &status, flags) != 0) return DT_UNKNOWN;
  return static_cast<unsigned char>(IFTODT(status.st_mode));
}

// The walk goes as std::filesystem's recursive iterator did (folders entered where they are met,
// symbolic links to folders not followed, a link to a file taken as the file, the first folder that
// cannot be read ending the walk), but reads each entry's type from the folder and builds its names by
// joining strings: the iterator split every entry's path into its parts, which made the walk of 4440
// pages take 5 ms. The documents found before an error are kept: they are scanned, and the error is
// reported.
void WalkFolder(const std::string& root, const Options& options, std::vector<InputFile>& inputs,
                std::vector<InputProblem>& problems) {
  struct Open {
    DIR* Folder;
    std::string Path;
  };
  std::vector<Open> open;
  std::vector<InputFile> found;
  const size_t relativeFrom = root.size() + (root.empty() || root.back() == '/' ? 0 : 1);
  std::string current = root;  // the entry an error is about: a folder fails when it is entered
  int error = 0;
  if (DIR* folder = OpenFolder(AT_FDCWD, root.c_str(), true)) open.push_back({folder, root});
  else error = errno;
  while (!error && !open.empty()) {
    DIR* folder = open.back().Folder;
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) {
      if ((error = errno) != 0) {
        current = open.back().Path;
        break;
      }
      ::closedir(folder);
      open.pop_back();
      continue;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    std::string path = Join(open.back().Path, name);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) type = TypeAt(::dirfd(folder), name, AT_SYMLINK_NOFOLLOW);
    if (type == DT_DIR) {
      current = path;
      DIR* below = OpenFolder(::dirfd(folder), name, false);
      if (!below) {
        error = errno;
        break;
      }
      open.push_back({below, std::move(path)});
      continue;
    }
    // Devices, sockets and links to anything but a file are skipped, as are entries gone meanwhile.
    if (type == DT_LNK) type = TypeAt(::dirfd(folder), name, 0);
    if (type != DT_REG) continue;
    std::string relative = path.substr(relativeFrom);
    found.push_back({std::move(path), std::move(relative), false, ClassOf(name, options)});
  }
  for (const Open& folder : open) ::closedir(folder.Folder);
  if (error) {
    problems.push_back(
        {current, current + ": cannot read the folder: " + Describe(std::error_code(error, std::generic_category()))});
  }
  std::sort(found.begin(), found.end(), [](const InputFile& a, const InputFile& b) { return a.Path < b.Path; });
  inputs.insert(inputs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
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
      const std::string name = fs::path(path).filename().string();
      inputs.push_back({path, name, false, ClassOf(name, options)});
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
