// _PyFaceScan's class: the local camera picture before a meeting, handed to
// the renderer as a frame source.
#ifndef MODULES_PYFACESCAN_PY_FACE_SCAN_H_
#define MODULES_PYFACESCAN_PY_FACE_SCAN_H_

#include "modules/PyFaceScan/camera_preview.h"
#include "modules/common/py_callback.h"

namespace vesk {
class IAllocator;
}

using IVideoSource = zorvik::IVideoSource;

class PyFaceScan : public PyCallback {
 public:
  PyFaceScan();
  ~PyFaceScan() override;

  bool Initialize(vesk::IAllocator*) { return m_pPreview != nullptr; }
  void SetCallback(PyObject* callable);
  PyObject* EnumCaptureDevices();
  bool StartPreview(int index);
  bool StopPreview();
  bool Play();
  bool Pause();
  IVideoSource* getSource();

 private:
  // The binding's own reference; a presenter takes its own.
  facescan::AVFCameraPreview* m_pPreview;
};

#endif  // MODULES_PYFACESCAN_PY_FACE_SCAN_H_
