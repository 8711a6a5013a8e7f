// The fixture of the services suites: a fresh temporary directory that the platform's temporary
// directory points to, the platform's table, and named files made in it through the table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults/faulty_services.h"
#include "services/system_services.h"

namespace zema::test {

class ServicesFixture : public ::testing::Test {
 protected:
  std::filesystem::path PathOf(const char* leaf) const { return std::filesystem::path(dir_.Path()) / leaf; }
  std::wstring NameIn(const char* leaf) const { return PathOf(leaf).wstring(); }
  FileRecord* CreateWith(const char* leaf, const std::string& content) {
    std::wstring name = NameIn(leaf);
    std::vector<wchar_t> buffer(name.begin(), name.end());
    buffer.push_back(0);
    FileRecord* file = svc_->FileCreate(svc_, buffer.data());
    EXPECT_NE(file, nullptr);
    if (file != nullptr && !content.empty()) {
      EXPECT_EQ(svc_->FileWrite(svc_, file, content.data(), static_cast<uint32_t>(content.size())),
                static_cast<int32_t>(content.size()));
    }
    return file;
  }
  void Close(FileRecord* file) { EXPECT_EQ(svc_->FileClose(svc_, file), 0); }

  ScopedTempDir dir_;
  const SystemServices* svc_ = GetSystemServices();
};

}  // namespace zema::test
