#include "vxrtc_client/audio/opus_module.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/base/processor.h"

namespace vxrtc_client {

namespace {

constexpr char kModuleName[] = "/VXOpus.so";

const char* LastError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

}  // namespace

OpusModule::OpusModule(const char* owner) : m_owner(owner), m_handle(nullptr) {
  const std::string path = OwnLibraryDirectory() + kModuleName;
  m_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!m_handle) dprintError("Error to load VXOpus.so, %s\n", LastError());
}

OpusModule::~OpusModule() {
  if (m_handle && dlclose(m_handle) != 0)
    dprintError("[ERROR][%s] dlclose(%s)\n", m_owner, LastError());
}

void* OpusModule::Lookup(const char* entry) {
  if (!m_handle) return nullptr;
  dlerror();
  void* address = dlsym(m_handle, entry);
  if (!address)
    dprintError("Error to dlsym %s in VXOpus.so, %s\n", entry, LastError());
  return address;
}

IOpusEncoder* OpusModule::CreateEncoder() {
  auto create =
      reinterpret_cast<CreateOpusEncoderFunc>(Lookup("CreateOpusEncoder"));
  if (!create) return nullptr;
  IOpusEncoder* encoder = create();
  if (!encoder) dprintError("Error to CreateOpusEncoder\n");
  return encoder;
}

IOpusDecoder* OpusModule::CreateDecoder(vx_utility::LogSink* sink) {
  auto create =
      reinterpret_cast<CreateOpusDecoderFunc>(Lookup("CreateOpusDecoder"));
  if (!create) return nullptr;
  IOpusDecoder* decoder = create(sink);
  if (!decoder) dprintError("Error to CreateOpusDecoder\n");
  return decoder;
}

}  // namespace vxrtc_client
