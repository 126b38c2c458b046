// A webcam source that does nothing: the base of the doubles that tests and
// benchmarks put into the compositor's sub-regions.
#ifndef ZORVIK_CAPTURE_TESTS_WCAM_DOUBLE_H_
#define ZORVIK_CAPTURE_TESTS_WCAM_DOUBLE_H_

#include "zorvik/capture/wcam.h"

namespace zorvik_test {

// Derive from it and override just the calls a test cares about. Callbacks are dropped instead of
// stored, so no frame or event comes from this base, although SetOutputMode and SetFrameRate
// report success.
class WcamDouble : public IWcam {
 public:
  void SetCallback(WcamNotifyCallback, void*) override {}
  void SetDataCallback(WcamDataCallback, void*) override {}
  bool SetOutputMode(EWCAM_OUTPUT_MODE, int, int) override { return true; }
  bool IsCamVisible() override { return true; }
  NSWindow* GetCamWindowHandle() override { return nullptr; }
  void SetBGColor(unsigned int) override {}
  void MuteCamera(wchar_t*) override {}
  bool EnableMakeup(bool, int, void*) override { return false; }
  void ReleaseWcam() override {}
  // The size stays 640x480 whatever SetOutputMode was given.
  void GetWcamInfo(int& width, int& height) override {
    width = 640;
    height = 480;
  }
  bool NotifyWSPReconnect() override { return false; }
  bool SwitchWebcam(wchar_t*) override { return false; }
  void SetAven(zorvik::IAven*) override {}
  void SetWiShow(IWiShow*) override {}
  void SetMienly(IMienly*, unsigned int, unsigned int) override {}
  int GetAspectRatioType() override { return 0; }
  bool DrawWcam(__CVBuffer*, int, int) override { return false; }
  bool SetFrameRate(int) override { return true; }

 protected:
  // Protected and not virtual, so nobody can delete a double through this type. ReleaseWcam frees
  // nothing either, so whoever creates the derived object must also end its life.
  ~WcamDouble() = default;
};

}  // namespace zorvik_test

#endif  // ZORVIK_CAPTURE_TESTS_WCAM_DOUBLE_H_
