// The host frame around the plug-in: loads it through its exported GetFactory, creates one processor,
// attaches the scanner plug-in and hands out sessions. Teardown runs in the reverse order: sessions
// first (their owners release them), then detach, the processor, the factory, and last the library.
#pragma once

#include <zema/zema.h>

#include <memory>
#include <string>

#include "object/com_ptr.h"

namespace zema::host {

class PluginLibrary {
 public:
  // dlopen's view of PATH; on failure null and error names the file and the cause.
  [[nodiscard]] static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string& error);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  [[nodiscard]] ZemaGetFactoryFn GetFactory() const { return GetFactory_; }
  [[nodiscard]] int32_t ObjectCount() const { return GetObjectCount_(); }
  // The file the plug-in was loaded from, as the dynamic loader found it.
  [[nodiscard]] std::string LoadedFile() const;
  // A symbol of the plug-in or of a library it depends on; null when there is none.
  [[nodiscard]] void* Symbol(const char* name) const;

 private:
  PluginLibrary() = default;
  void* Handle_ = nullptr;
  ZemaGetFactoryFn GetFactory_ = nullptr;
  ZemaGetObjectCountFn GetObjectCount_ = nullptr;
};

class PluginHost {
 public:
  // Factory, processor, and the scanner attached to it. On failure null with error set.
  [[nodiscard]] static std::unique_ptr<PluginHost> Create(const PluginLibrary& library,
                                                          zema::ScannerPlugin* scanner, std::string& error);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // A new session bound to host; empty when the plug-in could not make one.
  [[nodiscard]] ComPtr<zema::ScriptSession> NewSession(zema::HostContext* host) const;
  [[nodiscard]] bool AcceptsMimeType(const std::string& type) const;

 private:
  PluginHost() = default;
  ComPtr<zema::ProcessorFactory> Factory_;
  ComPtr<zema::ScriptProcessor> Processor_;
  bool Attached_ = false;
};

}  // namespace zema::host
