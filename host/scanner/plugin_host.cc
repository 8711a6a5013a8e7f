/*
 * Loads the plug-in's library and builds on it in order: factory, processor, attached scanner,
 * sessions. A failed step returns null with a message, and the destructors undo whatever part was
 * already built. PluginHost keeps no hold on its PluginLibrary, so the caller must keep the
 * library loaded until the host and its sessions are gone.
 */
#include "scanner/plugin_host.h"

#include <dlfcn.h>

#include <cstdio>

namespace zema::host {
namespace {

std::string HexResult(zema::Result code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string& error) {
  std::unique_ptr<PluginLibrary> library(new PluginLibrary());
  // RTLD_NOW makes a plug-in with an unresolved function fail here rather than at a later call;
  // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
  library->Handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library->Handle_) {
    const char* why = dlerror();
    error = path + ": cannot load the plug-in: " + (why ? why : "unknown error");
    return nullptr;
  }
  library->GetFactory_ = reinterpret_cast<ZemaGetFactoryFn>(dlsym(library->Handle_, "GetFactory"));
  library->GetObjectCount_ = reinterpret_cast<ZemaGetObjectCountFn>(dlsym(library->Handle_, "GetObjectCount"));
  if (!library->GetFactory_ || !library->GetObjectCount_) {
    error = path + ": not a zema plug-in (GetFactory or GetObjectCount is not exported)";
    return nullptr;
  }
  return library;
}

PluginLibrary::~PluginLibrary() {
  if (Handle_) dlclose(Handle_);
}

std::string PluginLibrary::LoadedFile() const {
  // Looks up which loaded file holds GetFactory's address, so a path the loader found by searching
  // comes back as the file it chose.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(GetFactory_), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

void* PluginLibrary::Symbol(const char* name) const { return dlsym(Handle_, name); }

std::unique_ptr<PluginHost> PluginHost::Create(const PluginLibrary& library, zema::ScannerPlugin* scanner,
                                               std::string& error) {
  std::unique_ptr<PluginHost> host(new PluginHost());
  zema::Result rc = library.GetFactory()(&zema::IID_ScriptProcessor, host->Factory_.OutVoid());
  // The pointer is tested as well as the code, so a success that brings no object also ends here.
  if (zema::Failed(rc) || !host->Factory_) {
    error = "the plug-in's GetFactory failed with " + HexResult(rc);
    return nullptr;
  }
  rc = host->Factory_->CreateInstance(&zema::IID_ScriptProcessor, host->Processor_.OutVoid());
  if (zema::Failed(rc) || !host->Processor_) {
    error = "the plug-in could not create a processor: " + HexResult(rc);
    return nullptr;
  }
  if (scanner) {
    zema::ObjectBase* objects[] = {scanner};
    (void)host->Processor_->AttachScanners(objects, 1);  // always true
    host->Attached_ = true;
  }
  return host;
}

PluginHost::~PluginHost() {
  // Detaching needs the processor, so it comes before the release; Attached_ skips it when no
  // scanner was given or Create stopped early.
  if (Processor_ && Attached_) Processor_->DetachScanners();
  Processor_.Reset();
  Factory_.Reset();
}

ComPtr<zema::ScriptSession> PluginHost::NewSession(zema::HostContext* host) const {
  ComPtr<zema::ScriptSession> session;
  if (zema::Failed(Processor_->CreateSession(session.Out())) || !session) return {};
  (void)session->SetHost(host);  // the host's AddRef count, of no use here
  return session;
}

bool PluginHost::AcceptsMimeType(const std::string& type) const {
  return Processor_->IsMimeTypeSupported(type.c_str()) != 0;
}

}  // namespace zema::host
