// Probes of what screen sharing and the microphone need, the privacy page,
// and the image check.
#include <gio/gio.h>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/platform/pulse_probe.h"
#include "modules/DeskOps/platform/x_stacking.h"
#include "modules/common/platform/system_log.h"
#include "modules/gfxsupport/mac_util.h"

namespace {

constexpr char kScreenCapturePrivacyPage[] =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// The capture authorisation states the application knows.
enum MicStatus { kNotDetermined = 0, kRestricted = 1, kDenied = 2, kAuthorized = 3 };

MicStatus MicrophoneStatus() {
  // A capture source is what the application would be allowed to open;
  // without a server nothing has been decided yet.
  switch (deskops::ProbeCaptureSources()) {
    case deskops::CaptureSources::kSome: return kAuthorized;
    case deskops::CaptureSources::kNone:
    case deskops::CaptureSources::kNoServer: break;
  }
  return kNotDetermined;
}

}  // namespace

void showScreenCapturePrivacySettingPage() {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(kScreenCapturePrivacyPage, nullptr, &error)) {
    PlatformSystemLogf("[ScreenCapturePrivacy] cannot open the settings page: %s", error ? error->message : "?");
  }
  if (error) g_error_free(error);
}

bool testShareScreenPermission() {
  Display* display = deskops::ToolkitXDisplay();
  return display && deskops::ScreenReadable(display);
}

int testMicPermission(bool) {
  MicStatus status = MicrophoneStatus();
  PlatformSystemLogf("[MicPermission] status : %d", static_cast<int>(status));
  switch (status) {
    case kNotDetermined: PlatformSystemLog("[MicPermission] -- NotDetermined"); return 0;
    case kRestricted: PlatformSystemLog("[MicPermission] -- Restricted"); return -2;
    case kDenied: PlatformSystemLog("[MicPermission] -- Denied"); return -1;
    case kAuthorized: PlatformSystemLog("[MicPermission] -- Authorized"); return 1;
  }
  return 0;
}

bool checkValidImageFile(wchar_t* path) {
  MacUtil::Utf8 utf8(path);
  if (!path || !utf8) {
    PlatformSystemLog("[checkValidImageFile] file (null) isin't exist.");
    return false;
  }
  CGImage* image = nullptr;
  MacUtil::LoadImage(utf8, image);
  if (!image) {
    PlatformSystemLogf("[checkValidImageFile] image %s is broken.", static_cast<char*>(utf8));
    return false;
  }
  image->Release();
  return true;
}
