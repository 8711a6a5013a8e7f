// Runs the installed zema-scan as a child process and collects what it printed.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace zema::host::tests {

struct ToolRun {
  int Status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string Out;
  std::string Err;
};

// The install prefix under test: ZEMA_SCAN_PREFIX from the environment, else the one the build made.
inline std::filesystem::path InstalledPrefix() {
  const char* prefix = std::getenv("ZEMA_SCAN_PREFIX");
  return prefix && *prefix ? prefix : ZEMA_SCAN_TEST_PREFIX;
}

struct RunLimits {
  std::string Stdin;
  rlim_t FileSizeLimit = 0;  // 0: none
};

inline ToolRun RunTool(const std::vector<std::string>& args, const RunLimits& limits = {}) {
  namespace fs = std::filesystem;
  std::string base = (fs::temp_directory_path() / ("zema-scan-run-" + std::to_string(::getpid()))).string();
  const std::string in = base + ".in", out = base + ".out", err = base + ".err";
  std::ofstream(in, std::ios::binary) << limits.Stdin;
  std::string tool = (InstalledPrefix() / "bin" / "zema-scan").string();
  std::vector<char*> argv{tool.data()};
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    int fdIn = ::open(in.c_str(), O_RDONLY);
    int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fdIn, 0);
    ::dup2(fdOut, 1);
    ::dup2(fdErr, 2);
    if (limits.FileSizeLimit) {
      rlimit limit{limits.FileSizeLimit, limits.FileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ToolRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = Slurp(out);
  run.Err = Slurp(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return run;
}

}  // namespace zema::host::tests
