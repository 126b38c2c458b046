#include "modules/PyFaceScan/camera_preview.h"

#include <time.h>

#include "modules/PyFaceScan/platform/camera_frames.h"
#include "modules/common/binding/convert.h"
#include "modules/common/debug_print.h"

namespace facescan {

using vxrtc::PlatformPixelBuffer;

void CameraSourceObserver::captureOutput(uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height,
                                         int stride) {
  if (!m_pSource) return;
  PlatformPixelBuffer* sample = ConvertCameraFrame(fourcc, data, bytes, width, height, stride);
  if (!sample) {
    didDropSampleBuffer();
    return;
  }
  m_pSource->OnSample(sample);
}

void CameraSourceObserver::didDropSampleBuffer() { dprintf("[CameraSourceObserver] Drop camera sample\n"); }

AVFCameraPreview::AVFCameraPreview() = default;

AVFCameraPreview::~AVFCameraPreview() {
  StopPreview();
  if (m_sample) m_sample->Release();
}

double AVFCameraPreview::MediaClock() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void AVFCameraPreview::SetCallback(PyObject* callable) { PyCallback::SetCallback(callable); }

PyObject* AVFCameraPreview::EnumCaptureDevices() {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const CameraDevice& device : ListCameras()) {
    PyObject* name = vxwrap::From_charptr(device.name.c_str());
    if (!name) {
      PyErr_Clear();
      continue;
    }
    PyList_Append(list, name);
    Py_DECREF(name);
  }
  return list;
}

bool AVFCameraPreview::StartPreview(int index) {
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> session(m_sessionLock);
  const std::vector<CameraDevice> devices = ListCameras();
  if (static_cast<unsigned>(index) >= devices.size()) return false;
  // A running preview is stopped before another starts over its fields.
  if (m_session) StopLocked();
  m_observer.reset(new CameraSourceObserver(this));
  m_session.reset(new V4L2Session);
  switch (m_session->Open(devices[static_cast<unsigned>(index)].path, static_cast<int>(kFrameRate))) {
    case V4L2Session::kOpened:
      break;
    case V4L2Session::kNoDevice:
      dprintf("[AVFCameraPreview] No capture camera input..\n");
      return false;
    case V4L2Session::kNoFormat:
      dprintf("[AVFCameraPreview] fail to start camera capture\n");
      return false;
    case V4L2Session::kNoBuffers:
      dprintf("[AVFCameraPreview] fail to add output\n");
      return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_received = 0;
    m_consumed = 0;
  }
  m_startTime = MediaClock();
  CameraSourceObserver* observer = m_observer.get();
  if (!m_session->Start([observer](uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height,
                                   int stride) { observer->captureOutput(fourcc, data, bytes, width, height, stride); })) {
    dprintf("[AVFCameraPreview] fail to start camera capture\n");
    return false;
  }
  return true;
}

void AVFCameraPreview::StopLocked() {
  // Stopping waits for the capture thread, which may wait for the
  // interpreter lock to send "OnStatusReady".
  PyAutoUnlock unlock;
  if (m_session) m_session->Stop();
  {
    std::lock_guard<std::recursive_mutex> call(m_delegateCall);
    zorvik::IVideoSourceDelegate* delegate;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      delegate = m_pDelegate;
    }
    if (delegate) delegate->notifyPlaybackState(3);
  }
  PlatformPixelBuffer* sample;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    sample = m_sample;
    m_sample = nullptr;
    m_received = 0;
    m_consumed = 0;
  }
  if (sample) sample->Release();
  m_observer.reset();
  m_session.reset();
}

bool AVFCameraPreview::StopPreview() {
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> session(m_sessionLock);
  StopLocked();
  return true;
}

bool AVFCameraPreview::Play() {
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> session(m_sessionLock);
  if (m_session && !m_session->running()) {
    CameraSourceObserver* observer = m_observer.get();
    m_session->Start([observer](uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height,
                                int stride) { observer->captureOutput(fourcc, data, bytes, width, height, stride); });
  }
  return true;
}

bool AVFCameraPreview::Pause() {
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> session(m_sessionLock);
  if (m_session) m_session->Stop();
  return true;
}

void AVFCameraPreview::OnSample(PlatformPixelBuffer* sample) {
  bool first = false;
  PlatformPixelBuffer* previous;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    previous = m_sample;
    m_sample = sample;
    first = m_received == 0 && m_pDelegate;
    m_sampleTime = getTime();
    ++m_received;
  }
  if (previous) previous->Release();
  if (!first) return;
  // Outside the frame lock: a presenter may pull from its state-0 handler.
  {
    std::lock_guard<std::recursive_mutex> call(m_delegateCall);
    zorvik::IVideoSourceDelegate* delegate;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      delegate = m_pDelegate;
    }
    if (delegate) {
      delegate->notifyPlaybackState(0);
      delegate->notifyPlaybackState(1);
    }
  }
  CallBack("(s)", "OnStatusReady");
}

int AVFCameraPreview::retain() { return static_cast<int>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1); }

int AVFCameraPreview::release() {
  const int64_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return static_cast<int>(count);
}

bool AVFCameraPreview::setDelegate(zorvik::IVideoSourceDelegate* delegate) {
  std::lock_guard<std::recursive_mutex> call(m_delegateCall);
  std::lock_guard<std::mutex> lock(m_lock);
  m_pDelegate = delegate;
  return true;
}

bool AVFCameraPreview::getMediaType(zorvik::_VIDEO_MEDIATYPE* type) {
  if (!type) return false;
  int width, height;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sample) return false;
    width = m_sample->width();
    height = m_sample->height();
  }
  type->width = static_cast<uint32_t>(width);
  type->height = static_cast<uint32_t>(height);
  type->frameRate = static_cast<float>(kFrameRate);
  type->layout = zorvik::kVideoLayoutPixelBuffer;
  dprintf("[AVFCameraPreview] MediaType width=%d height=%d\n", width, height);
  return true;
}

double AVFCameraPreview::getTime() { return MediaClock() - m_startTime.load(); }

bool AVFCameraPreview::hasNewSample(double t) {
  std::lock_guard<std::mutex> lock(m_lock);
  return t >= m_sampleTime && m_consumed < m_received;
}

bool AVFCameraPreview::getSample(zorvik::_VIDEO_FRAME* frame) {
  if (!frame) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_sample) return false;
  frame->currentTime = MediaClock();
  frame->sampleTime = m_sampleTime;
  frame->duration = 1.0 / kFrameRate;
  frame->width = m_sample->width();
  frame->height = m_sample->height();
  frame->data = m_sample->Retain();
  m_consumed = m_received;
  return true;
}

bool AVFCameraPreview::delSample(zorvik::_VIDEO_FRAME* frame) {
  if (!frame) return false;
  if (frame->data) static_cast<PlatformPixelBuffer*>(frame->data)->Release();
  frame->data = nullptr;
  return true;
}

}  // namespace facescan
