#include "recmux/media_component_factory_imp_mac.h"

#include <new>

#include "recmux/mp4_sink_writer_imp_mac.h"
#include "vx_utility/logging.h"

namespace rtc_media {

bool MediaComponentFactoryImpMac::Initialize() {
  initialized_ = true;
  return true;
}

bool MediaComponentFactoryImpMac::Finalize() {
  initialized_ = false;
  return true;
}

bool MediaComponentFactoryImpMac::CreateMp4SinkWriter(vxrtc::Mp4SinkWriter** writer) {
  if (!vx_utility::check_pointers(1, writer)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *writer = new (std::nothrow) Mp4SinkWriterImpMac();
  return *writer != nullptr;
}

bool MediaComponentFactoryImpMac::ReleaseMp4SinkWriter(vxrtc::Mp4SinkWriter* writer) {
  delete writer;
  return true;
}

}  // namespace rtc_media
