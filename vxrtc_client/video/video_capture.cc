/*
 * Opens a camera or screen source, has it call back through CameraSourceObserver, and passes each
 * accepted picture to one registered sink. A picture goes through the state check and the rate
 * limiter; camera pictures then get the background effect, sizing and, when packed, a conversion
 * to I420, while screen pictures go straight to delivery. Control calls and the capture thread
 * meet at two locks: m_formatLock for format, limiter and camera name, m_sinkLock for sink and
 * callbacks. A thread-local marker records which capturer the current thread is delivering for, so
 * that a stop made from inside a callback does not destroy the source that is still calling.
 */
#include "vxrtc_client/video/video_capture.h"

#include "libyuv/convert.h"
#include "vxrtc_client/base/clock.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/video/video_frame.h"

namespace vxrtc_client {
namespace {

// Asked of every camera, whatever size the engine wishes; the wished size is applied later, per
// picture, in DeliverCamera.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
// At most 30 pictures a second from any source.
constexpr int64_t kMinFrameDurationNs = 33333333;
constexpr int kFirstFrameCondition = 13;
constexpr char kCreateFailText[] = "%s, AVFoundationVideoFrame create fail\n";
// DeliverCamera logs this text instead of its own name, so its messages point to the entry point
// onSampleBufferReady.
constexpr char kFrameSignature[] = "void AVFoundationVideoCapture::onSampleBufferReady(CMSampleBufferRef)";

// Reads the code from the high byte down, so 0x32767579 gives "2vuy". Unprintable bytes become
// dots, which keeps codes that are plain small numbers loggable: 0x00000020 gives three dots and a
// space.
std::string FourccText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    text += (c >= 32 && c < 127) ? c : '.';
  }
  return text;
}

// The capturer whose picture this thread is delivering.
thread_local const AVFoundationVideoCapture* t_delivering = nullptr;

// Marks this thread as delivering for one capturer until the scope ends, on every return path. The
// earlier value is restored rather than cleared, so nested deliveries on one thread keep the outer
// mark.
class DeliveryScope {
 public:
  explicit DeliveryScope(const AVFoundationVideoCapture* capture) : m_previous(t_delivering) {
    t_delivering = capture;
  }
  ~DeliveryScope() { t_delivering = m_previous; }

 private:
  const AVFoundationVideoCapture* const m_previous;
};

}  // namespace

void CameraSourceObserver::OnPixelBuffer(vxrtc::PlatformPixelBuffer* picture) {
  if (!m_pSource) return;
  DeliveryScope scope(m_pSource);
  m_pSource->onSampleBufferReady(picture);
}

void CameraSourceObserver::OnRuntimeError() {
  if (m_pSource) {
    // The error callback may stop the capturer too, so it needs the same mark as a picture
    // delivery.
    DeliveryScope scope(m_pSource);
    m_pSource->onError();
  }
  // The text holds a percent sign, so it is passed as an argument and not as the format string.
  dprintError("%s", "Capture video error%\n");
}

AVFoundationVideoCapture::AVFoundationVideoCapture(RTCEventSink* sink, int type, const char* uniqueName)
    : m_eventSink(sink), m_type(type), m_uniqueName(uniqueName ? uniqueName : "") {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  if (!m_eventSink) dprintInfo("%s no event sink\n", __PRETTY_FUNCTION__);
}

AVFoundationVideoCapture::~AVFoundationVideoCapture() {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  if (m_state.load() != CS_STOPPED) Stop();
  m_effect.Release();
  // Destroyed from its own sink: the capture thread ends on its own.
  if (t_delivering == this) {
    // The source's thread is still below this call on the stack, so ownership is given up instead
    // of letting the unique_ptr members delete the sources.
    m_source.release();
    m_retired.release();
  }
}

// Decides in InitCapture what the camera is asked for: I420 directly when true, otherwise packed
// 2vuy that DeliverCamera converts. True does not mean planar, since the packed 2vuy and yuvs
// formats are in the list.
bool AVFoundationVideoCapture::FormatIsYuv(uint32_t subtype) {
  using vxrtc::PixelFormatCode;
  return subtype == vxrtc::kPixelFormat2vuy || subtype == PixelFormatCode('4', '2', '0', 'f') ||
         subtype == PixelFormatCode('4', '2', '0', 'v') || subtype == PixelFormatCode('f', '4', '2', '0') ||
         subtype == PixelFormatCode('y', 'u', 'v', 'f') || subtype == vxrtc::kPixelFormatYuvs;
}

bool AVFoundationVideoCapture::SelectCapturer(const char* name, void* /*window*/) {
  const std::string wanted = name ? name : "";
  dprintInfo("%s name=%s\n", __PRETTY_FUNCTION__, wanted.c_str());
  {
    // Must be released before the restart below: StopCapture and InitCapture take this
    // non-recursive mutex themselves.
    std::lock_guard<std::mutex> lock(m_formatLock);
    if (wanted == m_uniqueName) return true;
    m_uniqueName = wanted;
  }
  // A running capture is reopened in place, without Stop and Start, so m_state stays CS_RUNNING
  // and no state or condition callback is sent.
  if (m_state.load() == CS_RUNNING) {
    StopCapture();
    InitCapture();
  }
  return true;
}

void AVFoundationVideoCapture::RegisterCaptureStateChangeCallback(VideoCaptureStateChangeCallback* callback) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
  m_stateCallback = callback;
}

void AVFoundationVideoCapture::RegisterCaptureDeviceConditionCallback(VideoCaptureDeviceConditionCallback* callback) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
  m_conditionCallback = callback;
}

const char* AVFoundationVideoCapture::GetId() {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return m_id.c_str();
}

bool AVFoundationVideoCapture::GetSupportedFormats(vxrtc::VideoFormat* /*formats*/, uint32_t* /*count*/) const {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return true;
}

bool AVFoundationVideoCapture::GetBestCaptureFormat(const vxrtc::VideoFormat* /*desired*/,
                                                    vxrtc::VideoFormat* /*best*/) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return true;
}

// Only the second format counts. A capture that is already running is stopped first, even if the
// call then fails for lack of a format.
vxrtc::VideoCapture::CaptureState AVFoundationVideoCapture::Start(const vxrtc::VideoFormat* /*captureFormat*/,
                                                                  const vxrtc::VideoFormat* format) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  if (m_state.load() != CS_STOPPED) Stop();
  if (!format) {
    dprintError("%s, no format\n", __PRETTY_FUNCTION__);
    return CS_FAILED;
  }
  {
    // The format has to be stored before InitCapture, which takes the screen's output width from
    // it.
    std::lock_guard<std::mutex> lock(m_formatLock);
    m_format = *format;
  }
  // CS_STARTING is only reported, never stored: until the source has started, m_state stays
  // CS_STOPPED and onSampleBufferReady ignores early pictures.
  ReportState(CS_STARTING);
  if (!InitCapture()) {
    // The state callback therefore sees CS_STOPPED after a failed start, while the caller gets
    // CS_FAILED.
    Stop();
    return CS_FAILED;
  }
  m_state = CS_RUNNING;
  ReportCondition(CAPTURE_SESSION_STARTED);
  ReportState(CS_RUNNING);
  return CS_RUNNING;
}

// Takes effect without restarting the source, because the limiter reads the interval and camera
// delivery the size anew for each picture. A null or identical format changes nothing and keeps
// the limiter's count.
bool AVFoundationVideoCapture::ChangePrefer(const vxrtc::VideoFormat* format) {
  if (!format) return true;
  std::lock_guard<std::mutex> lock(m_formatLock);
  if (format->width == m_format.width && format->height == m_format.height && format->interval == m_format.interval &&
      format->fourcc == m_format.fourcc) {
    return true;
  }
  m_format = *format;
  // The limiter averages since m_startTick, so old counts would distort the new rate. After 300
  // pictures in 10 s, a change to 15 a second would otherwise block everything for another 10 s,
  // until 300 / 20 s is down to 15.
  m_count = 0;
  m_startTick = 0;
  // The interval is in nanoseconds per picture: 66666666 gives 15. Zero or less means no limit and
  // is logged as 0.
  const float fps = format->interval > 0 ? 1e9f / static_cast<float>(format->interval) : 0.0f;
  dprintInfo("%s, Prefer capture fps = %d\n", __PRETTY_FUNCTION__, static_cast<int>(static_cast<unsigned>(fps)));
  return true;
}

const vxrtc::VideoFormat* AVFoundationVideoCapture::GetCaptureFormat() const {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  // Points into this object, so the contents follow later Start and ChangePrefer calls.
  return &m_format;
}

void AVFoundationVideoCapture::Stop() {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  // Late pictures see the state first and are ignored.
  m_state = CS_STOPPED;
  StopCapture();
  ReportState(CS_STOPPED);
}

bool AVFoundationVideoCapture::IsRunning() {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return m_state.load() == CS_RUNNING;
}

vxrtc::VideoCapture::CaptureState AVFoundationVideoCapture::GetCaptureState() const {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return static_cast<CaptureState>(m_state.load());
}

bool AVFoundationVideoCapture::ApplyRotation() {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return false;
}

bool AVFoundationVideoCapture::IsScreencast() const {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return m_type == vxrtc::VideoFactory::kDesktop;
}

// Fails until a source has started and again after a stop. For a camera this is the size asked of
// the source, not the wished one; a screen succeeds with 0 by 0. Either pointer may be null.
bool AVFoundationVideoCapture::GetInputSize(int* width, int* height) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  if (!m_hasOutput) return false;
  // The screen's settings name no size.
  const bool camera = m_type == vxrtc::VideoFactory::kCamera;
  if (width) *width = camera ? m_output.width : 0;
  if (height) *height = camera ? m_output.height : 0;
  return true;
}

// Replaces any earlier sink. Null wants leave the previous ones in place.
void AVFoundationVideoCapture::AddOrUpdateSink(VideoCaptureDataCallack* sink, const vxrtc::VideoSinkWants* wants) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
  m_sink = sink;
  if (wants) m_wants = *wants;
}

// Drops the current sink whichever one is passed. The lock waits for a delivery on another thread
// to end, and being recursive it also lets a sink remove itself from within OnFrame.
void AVFoundationVideoCapture::RemoveSink(VideoCaptureDataCallack* /*sink*/) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
  m_sink = nullptr;
}

bool AVFoundationVideoCapture::GetPreferredFourccs(uint32_t* /*fourccs*/, uint32_t* /*count*/) {
  dprintInfo("%s\n", __PRETTY_FUNCTION__);
  return true;
}

void AVFoundationVideoCapture::SetVirtualBK(int mode, const char* path) { m_effect.SetVirtualBK(mode, path); }

// Works on a local source and stores it in m_source only once it has started, so on failure the
// source is destroyed on return and m_hasOutput is not set.
bool AVFoundationVideoCapture::InitCapture() {
  const bool camera = m_type == vxrtc::VideoFactory::kCamera;
  std::unique_ptr<CaptureSource> source;
  if (camera) {
    std::string name;
    {
      // The name is copied under the lock because onError can clear it from the capture thread;
      // the camera is then opened without holding the lock.
      std::lock_guard<std::mutex> lock(m_formatLock);
      name = m_uniqueName;
    }
    bool matched = false;
    source = OpenCamera(name, &matched);
    if (matched) dprintInfo("current device name : %s\n", name.c_str());
  } else if (m_type == vxrtc::VideoFactory::kDesktop) {
    source = OpenScreen();
  }
  if (!source) {
    dprintError("No Capture input\n");
    return false;
  }
  const uint32_t subtype = source->ActiveFormat();
  dprintInfo("device.activeFormat.formatDescription support format : %d, %s\n", static_cast<int>(subtype),
             FourccText(subtype).c_str());
  // Has to be set before the source starts, since the capture thread compares each camera picture
  // with it.
  m_default_format_yuv = FormatIsYuv(subtype);
  dprintInfo("m_default_format_yuv : %d\n", static_cast<int>(m_default_format_yuv.load()));
  CaptureOutputSettings output;
  output.minFrameDurationNs = kMinFrameDurationNs;
  if (camera) {
    output.pixelFormat = m_default_format_yuv ? vxrtc::kPixelFormatI420 : vxrtc::kPixelFormat2vuy;
    output.width = kCameraWidth;
    output.height = kCameraHeight;
  } else {
    std::lock_guard<std::mutex> lock(m_formatLock);
    output.pixelFormat = vxrtc::kPixelFormatI420;
    output.width = m_format.width;
  }
  if (!source->Start(output, &m_observer)) {
    dprintError("fail to start camera capture\n");
    return false;
  }
  m_source = std::move(source);
  m_output = output;
  m_hasOutput = true;
  return true;
}

// Ends the session but leaves m_state and the state callback to the caller, which lets
// SelectCapturer use it for a silent restart.
void AVFoundationVideoCapture::StopCapture() {
  if (m_source) m_source->Stop();
  // Stopped from its own sink: the source's thread is still inside it, so
  // the source goes later, from another thread.
  if (t_delivering == this) {
    m_retired = std::move(m_source);
  } else {
    m_retired.reset();
    m_source.reset();
  }
  m_hasOutput = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
    // Lets the next session report its first camera picture again.
    m_firstFrame = true;
  }
  std::lock_guard<std::mutex> lock(m_formatLock);
  m_count = 0;
  m_startTick = 0;
}

void AVFoundationVideoCapture::ReportState(CaptureState state) {
  VideoCaptureStateChangeCallback* callback;
  {
    std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
    callback = m_stateCallback;
  }
  // Called on the engine's thread, which also registers the callback.
  if (callback) callback->OnStateChange(state);
}

// Unlike ReportState, this keeps the lock during the call: onError comes here on the capture
// thread, while another thread may be replacing the callback.
void AVFoundationVideoCapture::ReportCondition(CaptureDeviceCondition condition) {
  std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
  if (m_conditionCallback) m_conditionCallback->OnDeviceConditionChange(condition, nullptr);
}

// Compares the average rate of passed pictures since m_startTick with the wished rate; dropped
// pictures are not counted. At 15 a second with 2 passed, a picture 133 ms after the start
// measures 15.04 and is dropped, while one at 134 ms measures 14.93 and goes. Without a positive
// interval everything passes but is still counted.
bool AVFoundationVideoCapture::PassesRateLimit() {
  std::lock_guard<std::mutex> lock(m_formatLock);
  const uint64_t now = getTick();
  if (m_startTick == 0) m_startTick = now;
  if (m_format.interval > 0) {
    const float allowed = 1e9f / static_cast<float>(m_format.interval);
    const float measured =
        now == m_startTick
            ? 1e9f
            : static_cast<float>(static_cast<double>(m_count) * 1e9 / static_cast<double>(now - m_startTick));
    if (measured > allowed) return false;
  }
  ++m_count;
  return true;
}

void AVFoundationVideoCapture::onSampleBufferReady(vxrtc::PlatformPixelBuffer* picture) {
  if (m_state.load() != CS_RUNNING || !picture) return;
  // Comes before the effect and the conversion, so no work is spent on pictures that will be
  // dropped.
  if (!PassesRateLimit()) return;
  int width;
  int height;
  {
    // Released before Deliver takes m_sinkLock. A sink that calls ChangePrefer from OnFrame takes
    // the two locks in the opposite order, so holding both here could deadlock.
    std::lock_guard<std::mutex> lock(m_formatLock);
    width = m_format.width;
    height = m_format.height;
  }
  // Taken before the effect and the conversion, so their running time does not shift the render
  // time.
  const int64_t timeMs = MillisecondTimestamp();
  if (m_type == vxrtc::VideoFactory::kDesktop) {
    AVFoundationVideoFrame frame(picture);
    frame.set_render_time_ms(static_cast<uint64_t>(timeMs));
    frame.set_rotation(vxrtc::kVideoRotation_0);
    frame.set_ntp_time_ms(0);
    Deliver(frame, false);
    return;
  }
  vxrtc::PlatformPixelBuffer* effected = nullptr;
  const bool applied = m_effect.Apply(picture, &effected);
  DeliverCamera(applied ? effected : picture, width, height, timeMs);
  // Only the effect's own buffer is released here, and only after delivery has finished with it;
  // the source's picture is left alone.
  if (effected) effected->Release();
}

void AVFoundationVideoCapture::DeliverCamera(vxrtc::PlatformPixelBuffer* picture, int width, int height,
                                             int64_t timeMs) {
  AVFoundationVideoFrame frame(picture, width, height);
  if (!frame.native_handle()) {
    dprintError(kCreateFailText, kFrameSignature);
    return;
  }
  frame.set_render_time_ms(static_cast<uint64_t>(timeMs));
  frame.set_rotation(vxrtc::kVideoRotation_0);
  frame.set_ntp_time_ms(0);
  const uint32_t subtype = picture->format();
  const bool planar = subtype == vxrtc::kPixelFormatI420;
  // A mismatch is only logged. The path below follows the format the picture really has, not the
  // one that was expected.
  if (planar != m_default_format_yuv.load()) {
    dprintInfo("current_formatDescription support format : %d, %s, current_default_format_yuv : %d, "
               "m_default_format_yuv : %d, \n",
               static_cast<int>(subtype), FourccText(subtype).c_str(), static_cast<int>(planar),
               static_cast<int>(m_default_format_yuv.load()));
  }
  if (planar) {
    Deliver(frame, true);
    return;
  }
  const vxrtc::PlatformPixelBuffer* packed = frame.native_handle();
  const int w = frame.width();
  const int h = frame.height();
  vxrtc::PlatformPixelBuffer* converted = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, w, h);
  if (!converted) {
    dprintError("%s, Unable to create cvpixelbuffer %d\n", kFrameSignature, -6662);
    return;
  }
  // Stays -1 for a format that neither branch handles, so such pictures leave through the same
  // error path as a failed conversion.
  int result = -1;
  // Both formats are packed 4:2:2 but order their bytes differently, U Y V Y here and Y U Y V for
  // yuvs; the wrong converter would mix up brightness and colour.
  if (subtype == vxrtc::kPixelFormat2vuy) {
    result = libyuv::UYVYToI420(packed->PlaneData(0), packed->PlaneStride(0), converted->MutableDataY(),
                                converted->StrideY(), converted->MutableDataU(), converted->StrideU(),
                                converted->MutableDataV(), converted->StrideV(), w, h);
  } else if (subtype == vxrtc::kPixelFormatYuvs) {
    result = libyuv::YUY2ToI420(packed->PlaneData(0), packed->PlaneStride(0), converted->MutableDataY(),
                                converted->StrideY(), converted->MutableDataU(), converted->StrideU(),
                                converted->MutableDataV(), converted->StrideV(), w, h);
  }
  if (result != 0) {
    dprintError("%s, cannot convert %s pictures\n", kFrameSignature, FourccText(subtype).c_str());
    converted->Release();
    return;
  }
  AVFoundationVideoFrame out(converted, w, h);
  // Gives up this method's reference before the check below, so the failure path needs no release
  // of its own. The frame relies on its own hold on the buffer from here on.
  converted->Release();
  if (!out.native_handle()) {
    dprintError(kCreateFailText, kFrameSignature);
    return;
  }
  out.set_render_time_ms(static_cast<uint64_t>(timeMs));
  out.set_rotation(vxrtc::kVideoRotation_0);
  out.set_ntp_time_ms(0);
  Deliver(out, true);
}

// Holds the lock throughout OnFrame, so a slow sink delays anyone registering or removing one. The
// frame is a local of the calling method, so the sink must not keep the pointer after it returns.
void AVFoundationVideoCapture::Deliver(const vxrtc::VideoFrame& frame, bool camera) {
  std::lock_guard<std::recursive_mutex> lock(m_sinkLock);
  if (!m_sink) return;
  // The flag is used up only when a condition callback exists; with none registered, the notice
  // waits for a later camera picture. It goes out before the picture itself.
  if (camera && m_firstFrame && m_conditionCallback) {
    m_firstFrame = false;
    m_conditionCallback->OnDeviceConditionChange(static_cast<CaptureDeviceCondition>(kFirstFrameCondition), nullptr);
  }
  m_sink->OnFrame(&frame);
}

void AVFoundationVideoCapture::onError() {
  {
    std::lock_guard<std::mutex> lock(m_formatLock);
    // With the name forgotten, selecting the same named camera again counts as a change in
    // SelectCapturer and reopens it if the state is still CS_RUNNING, which this method does not
    // alter.
    m_uniqueName.clear();
  }
  ReportCondition(CAPTURE_SESSION_RUNTIME_ERROR);
}

}  // namespace vxrtc_client
