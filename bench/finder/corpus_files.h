// The two corpora the finder is measured on: bench/scan's script-heavy pages and the documentation
// pages the differential tests use. Both are lists of paths; a missing corpus gives an empty list.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zema::bench {

inline std::vector<std::string> ScanPages(const std::string& sourceDir) {
  std::vector<std::string> files;
  const std::filesystem::path dir = std::filesystem::path(sourceDir) / "bench/corpus/scan-pages";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::vector<std::string> DocumentationPages() {
  std::vector<std::string> files;
  FILE* list = popen("dpkg-query -L doxygen-doc cmake-doc libjs-jquery-ui-docs sphinx-doc nodejs-doc git-doc 2>/dev/null", "r");
  if (!list) return files;
  char line[4096];
  while (fgets(line, sizeof line, list)) {
    std::string path(line);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0 && std::filesystem::is_regular_file(path))
      files.push_back(path);
  }
  pclose(list);
  return files;
}

}  // namespace zema::bench
