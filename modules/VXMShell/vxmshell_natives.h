// Everything the generated wrappers of the module call.
#ifndef MODULES_VXMSHELL_VXMSHELL_NATIVES_H_
#define MODULES_VXMSHELL_VXMSHELL_NATIVES_H_

#include "dovra/session/api/dovra_network.h"
#include "dovra/session/api/dovra_utility.h"
#include "modules/VXMShell/image/dynamic_image_buffer.h"
#include "modules/VXMShell/image/yuv_frame.h"
#include "modules/VXMShell/recording/logger_base.h"
#include "modules/VXMShell/recording/transcode_manager.h"
#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/VXMShell/shell/yorn_audio_device_helper.h"

#endif  // MODULES_VXMSHELL_VXMSHELL_NATIVES_H_
