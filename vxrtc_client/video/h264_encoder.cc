/*
 * Encodes frames with an H.264 session and delivers each result as an Annex-B image with a table
 * of its units. InitEncode stores the settings, and Encode opens the session at the first frame,
 * when the picture's shape is known. Compressed samples are collected under the lock, then passed
 * to ProcessEncodedVideoSample, which builds the image and calls the registered callback on the
 * encoding thread. ConfigEncode either adjusts the running session's bitrates or drops it so that
 * the next Encode opens another. The settings, session and callback share one recursive mutex.
 */
#include "vxrtc_client/video/h264_encoder.h"

#include <cstdio>
#include <new>

#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/base/processor.h"
#include "zorvik/capture/h264_access_unit.h"

namespace vxrtc_client {
namespace {

const char kReleaseText[] = "void AVFoundationVideoEncoder::ReleaseVideoToolbox()";
const char kInitText[] = "void AVFoundationVideoEncoder::InitVideoToolbox(unsigned int, unsigned int)";
const char kEncodeSignature[] =
    "virtual int32_t AVFoundationVideoEncoder::Encode(const vxrtc::VideoFrame *, const vxrtc::CodecSpecificInfo *, "
    "const vxrtc::FrameType *, int32_t)";
const char kConfigSignature[] = "virtual int32_t AVFoundationVideoEncoder::ConfigEncode(const vxrtc::VideoCodec *)";
const char kInitEncodeSignature[] =
    "virtual int32_t AVFoundationVideoEncoder::InitEncode(const vxrtc::VideoCodec *, int32_t, size_t)";
const char kOutputSignature[] = "void AVFoundationVideoEncoder::processEncodedVideoSample()";
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kNalIdrSlice = 5;

// The recorded offset points past the start code, at the unit's header byte. With an SPS of 10
// bytes, a PPS of 4 and a slice of 100, the offsets are 4, 18 and 26, the lengths 10, 4 and 100,
// and the output 126 bytes.
void AppendUnit(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::vector<size_t>* offsets,
                std::vector<size_t>* lengths) {
  out->insert(out->end(), kStartCode, kStartCode + sizeof(kStartCode));
  offsets->push_back(out->size());
  lengths->push_back(size);
  out->insert(out->end(), data, data + size);
}

}  // namespace

// Static, so it is one flag for the whole process. It is atomic because Encode reads it without
// holding the mutex.
std::atomic<bool> AVFoundationVideoEncoder::resetEnc{false};

// Asks the platform once and delegates, so both constructors share one body and a caller may also
// give the answer itself.
AVFoundationVideoEncoder::AVFoundationVideoEncoder(RTCEventSink* sink)
    : AVFoundationVideoEncoder(sink, IsX86Mac()) {}

AVFoundationVideoEncoder::AVFoundationVideoEncoder(RTCEventSink* sink, bool isX86Mac)
    : m_sink(sink), m_is_mac_x86(isX86Mac) {
  static const char kSignature[] = "AVFoundationVideoEncoder::AVFoundationVideoEncoder(RTCEventSink *)";
  dprintInfo("%s\n", kSignature);
  if (!m_sink) dprintInfo("%s no event sink\n", kSignature);
}

AVFoundationVideoEncoder::~AVFoundationVideoEncoder() {
  dprintInfo("%s\n", "virtual AVFoundationVideoEncoder::~AVFoundationVideoEncoder()");
  dprintInfo("%s\n", kReleaseText);
  ReleaseVideoToolbox();
}

// Opens no session, since the encoded width depends on the shape of the first frame.
int32_t AVFoundationVideoEncoder::InitEncode(const vxrtc::VideoCodec* settings, int32_t number_of_cores,
                                             size_t max_payload_size) {
  dprintInfo("%s number_of_cores=%d max_payload_size=%d\n", kInitEncodeSignature, number_of_cores,
             static_cast<int>(max_payload_size));
  if (!settings) {
    dprintError("%s, no codec settings\n", kInitEncodeSignature);
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_codec = *settings;
  m_numberOfCores = number_of_cores;
  m_maxPayloadSize = max_payload_size;
  if (m_codec.codecType != vxrtc::kVideoCodecH264) {
    dprintError("%s, codec type is not h264\n", kInitEncodeSignature);
    return -1;
  }
  dprintInfo("%s, width=%d height=%d maxBitrate=%d minBitrate=%d targetBitrate=%d maxFramerate=%d qpMax=%d mode=%d "
             "expect_encode_from_texture=\n",
             kInitEncodeSignature, m_codec.width, m_codec.height, m_codec.maxBitrate, m_codec.minBitrate,
             m_codec.targetBitrate, m_codec.maxFramerate, m_codec.qpMax, m_codec.mode);
  // The frame duration and the key-frame interval are counted in frames.
  if (m_codec.maxFramerate == 0) {
    dprintError("%s, maxFramerate 0 refused\n", kInitEncodeSignature);
    return -1;
  }
  m_is_hardware = false;
  return 0;
}

int32_t AVFoundationVideoEncoder::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Not owned. While it is null, pictures are still encoded and the results are discarded.
  m_callback = callback;
  return 0;
}

int32_t AVFoundationVideoEncoder::Release() {
  dprintInfo("%s\n", "virtual int32_t AVFoundationVideoEncoder::Release()");
  dprintInfo("%s\n", kReleaseText);
  ReleaseVideoToolbox();
  return 0;
}

void AVFoundationVideoEncoder::InitVideoToolbox(unsigned width, unsigned height) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Keeps an existing session whatever size is asked for; a new size takes effect only after
  // ReleaseVideoToolbox.
  if (m_encodeSession) return;
  // libx264 encodes in software whatever is preferred.
  H264EncodeSettings settings;
  // Clearing the lowest bit makes both sides even, as 4:2:0 chroma needs: a width of 853 becomes
  // 852.
  settings.width = static_cast<int>(width & ~1u);
  settings.height = static_cast<int>(height & ~1u);
  settings.fps = m_codec.maxFramerate;
  settings.targetKbps = m_codec.targetBitrate;
  settings.maxKbps = m_codec.maxBitrate;
  m_encodeSession = H264EncodeSession::Create(settings);
  if (!m_encodeSession) {
    ::printf("%s, error to create encode session\n", kInitText);
    return;
  }
  m_is_hardware = false;
  dprintInfo("%s, m_is_hardware = %d, m_is_mac_x86 = %d\n", kInitText, m_is_hardware, m_is_mac_x86);
}

// Takes the lock itself and may be called with it held, as ConfigEncode does; this relies on the
// mutex being recursive.
void AVFoundationVideoEncoder::ReleaseVideoToolbox() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_encodeSession) return;
  // Pictures still inside are complete, and dropped with the session.
  m_encodeSession->CompleteFrames([](const uint8_t*, int) {});
  m_encodeSession.reset();
}

// Returns 0 when the frame was encoded or there was nothing to encode, -1 when there is no session
// or the session failed, and -3 when memory for the frame's record ran out.
int32_t AVFoundationVideoEncoder::Encode(const vxrtc::VideoFrame* frame, const vxrtc::CodecSpecificInfo* info,
                                         const vxrtc::FrameType* frame_types, int32_t frame_type_count) {
  // Nothing to encode, and no size to scale by.
  if (!frame || !frame->native_handle() || frame->height() <= 0) return 0;
  const int frameWidth = frame->width();
  const int frameHeight = frame->height();
  const vxrtc::VideoRotation rotation = frame->rotation();
  vxrtc::VideoCodec codec;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A copy taken under the lock, so the size calculation works on one consistent set of settings
    // even if ConfigEncode runs meanwhile.
    codec = m_codec;
  }
  // Only the height is matched to the settings; the width follows the frame's proportions. A
  // 2560x1440 frame with a codec height of 720 gives a scale of 0.5 and 1280x720, whatever
  // codec.width says.
  const float scale = static_cast<float>(codec.height) / static_cast<float>(frameHeight);
  unsigned encodedWidth = static_cast<unsigned>(frameWidth);
  unsigned encodedHeight = static_cast<unsigned>(frameHeight);
  if (scale != 1.0f) {
    encodedWidth = static_cast<unsigned>(static_cast<float>(frameWidth) * scale);
    encodedHeight = static_cast<unsigned>(static_cast<float>(frameHeight) * scale);
  }
  // Must come before the session check below, so that a requested reset leads to a new session for
  // this same frame.
  if (resetEnc.exchange(false)) {
    dprintInfo("%s\n", kReleaseText);
    ReleaseVideoToolbox();
  }
  bool hasSession;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    hasSession = m_encodeSession != nullptr;
  }
  // The size computed above matters only here. With a session already open, the picture is scaled
  // to that session's size.
  if (!hasSession) {
    dprintInfo("%s: width=%d, height=%d\n", kInitText, encodedWidth, encodedHeight);
    InitVideoToolbox(encodedWidth, encodedHeight);
  }
  bool keyFrame = false;
  // A key request in any entry counts, and a null array means no request.
  for (int32_t i = 0; frame_types && i < frame_type_count; ++i) keyFrame |= frame_types[i] == vxrtc::kVideoFrameKey;
  if (keyFrame) dprintInfo("%s, key frame required\n", kEncodeSignature);

  std::unique_ptr<FrameEncodeParams> params(new (std::nothrow) FrameEncodeParams());
  if (!params) return -3;
  if (info) {
    params->codecSpecificInfo = *info;
  } else {
    params->codecSpecificInfo.codecType = vxrtc::kVideoCodecH264;
  }
  // Time and rotation are kept aside because the session returns only bytes; they are put back on
  // the image after encoding.
  params->renderTimeMs = frame->render_time_ms();
  params->timestamp = frame->timestamp();
  params->rotation = rotation;

  std::vector<Compressed> samples;
  // Stays nonzero if no session could be opened, so that case ends in the failure return below.
  int status = 1;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Holds an extra reference while the session reads the picture; it is given back below whether
    // or not there was a session.
    vxrtc::PlatformPixelBuffer* picture = frame->native_handle()->Retain();
    // Checked again because the lock was released in between and another thread may have dropped
    // the session.
    if (m_encodeSession) {
      H264EncodeSession& session = *m_encodeSession;
      // The session's own size, which is what the picture is scaled to.
      params->encodedWidth = static_cast<uint32_t>(session.width());
      params->encodedHeight = static_cast<uint32_t>(session.height());
      status = session.Encode(*picture, keyFrame, [&](const uint8_t* data, int size) {
        Compressed sample;
        // Copied because delivery happens after the session's call has returned and the lock is
        // released.
        sample.data.assign(data, data + size);
        // The parameter sets are saved with the sample, so delivery no longer needs the session,
        // which may be gone by then.
        sample.sps = session.sps();
        sample.pps = session.pps();
        // No reordering: one picture in, at most one out.
        sample.params = std::move(params);
        // The move above leaves params empty, so a further output would get a default record.
        // ProcessEncodedVideoSample dereferences it unchecked, so a sample without one is not
        // queued.
        if (!sample.params) sample.params.reset(new (std::nothrow) FrameEncodeParams());
        if (sample.params) samples.push_back(std::move(sample));
      });
    }
    picture->Release();
  }
  // A success that produced no output passes this test, and the loop below then has nothing to
  // deliver.
  if (status != 0) {
    dprintError("%s, H264: VTCompressionSessionEncodeFrame failed with %d\n", kEncodeSignature, status);
    return -1;
  }
  // Delivered on this thread, outside the lock.
  for (const Compressed& sample : samples) ProcessEncodedVideoSample(sample);
  return 0;
}

// Needs sample.params to be set. The image points into the local vector, so its bytes are valid
// only until the callback returns.
void AVFoundationVideoEncoder::ProcessEncodedVideoSample(const Compressed& sample) {
  std::vector<uint8_t> out;
  std::vector<size_t> offsets;
  std::vector<size_t> lengths;
  bool parameterSetsDone = false;
  bool lastIsIdr = false;
  for (const zorvik::NalUnit& nal : zorvik::SplitAnnexB(sample.data.data(), sample.data.size())) {
    const int type = nal.data[0] & 0x1F;
    // The sets go once before the first IDR slice, even if the picture has several, so a receiver
    // can start decoding at any key frame.
    if (type == kNalIdrSlice && !parameterSetsDone) {
      parameterSetsDone = true;
      if (!sample.sps.empty() && !sample.pps.empty()) {
        AppendUnit(sample.sps.data(), sample.sps.size(), &out, &offsets, &lengths);
        AppendUnit(sample.pps.data(), sample.pps.size(), &out, &offsets, &lengths);
      }
    }
    // Slices only (types 1 and 5); SEI, delimiters and the like stay out.
    if ((type & 0x1B) == 1) {
      AppendUnit(nal.data, nal.size, &out, &offsets, &lengths);
      // The last slice decides whether the image is reported as a key or a delta frame.
      lastIsIdr = type == kNalIdrSlice;
    }
  }
  const FrameEncodeParams& params = *sample.params;
  vxrtc::EncodedImage image;
  image._encodedWidth = params.encodedWidth;
  image._encodedHeight = params.encodedHeight;
  image._timeStamp = params.timestamp;
  image.ntp_time_ms_ = 0;
  image.capture_time_ms_ = params.renderTimeMs;
  image._frameType = lastIsIdr ? vxrtc::kVideoFrameKey : vxrtc::kVideoFrameDelta;
  image._buffer = out.data();
  image._length = out.size();
  image._size = out.size();
  image.rotation_ = params.rotation;
  image._completeFrame = true;

  vxrtc::CodecSpecificInfo info;
  info.codecType = vxrtc::kVideoCodecH264;
  info.codec_name = "AVFoundation";
  info.H264.packetization_mode = 0;

  vxrtc::RTPFragmentationHeader header;
  // Allocates the header's two arrays, so it has to run before the entries are filled in. There is
  // one entry per unit, parameter sets included.
  header.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(offsets.size()));
  for (size_t i = 0; i < offsets.size() && i < header.fragmentationVectorSize; ++i) {
    header.fragmentationOffset[i] = offsets[i];
    header.fragmentationLength[i] = lengths[i];
  }
  EncodedImageCallback* callback;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the pointer is read under the lock. Calling out without it lets other threads use the
    // encoder while the receiver works.
    callback = m_callback;
  }
  if (!callback) return;
  const EncodedImageCallback::Result result = callback->OnEncodedImage(&image, &info, &header);
  // A failing receiver is only logged; Encode still returns 0.
  if (result.error != EncodedImageCallback::Result::OK) {
    dprintError("%s, Fail to call OnEncodedImage error code=%d\n", kOutputSignature, static_cast<int>(result.error));
  }
}

// Only logs its values and leaves the session as it is. Loss is scaled from 0..255 to a fraction,
// so 51 prints as 0.2.
int32_t AVFoundationVideoEncoder::SetChannelParameters(uint32_t packet_loss, int64_t rtt) {
  dprintInfo("%s, packe_loss=%f rrt=%f\n",
             "virtual int32_t AVFoundationVideoEncoder::SetChannelParameters(uint32_t, int64_t)",
             packet_loss / 255.0, rtt * 0.0001);
  return 0;
}

// Expects the caller to hold the mutex. Without a session it does nothing, as InitVideoToolbox
// passes the stored rates when it opens one.
void AVFoundationVideoEncoder::ApplyBitrates() {
  if (m_encodeSession) m_encodeSession->SetBitrates(m_codec.targetBitrate, m_codec.maxBitrate);
}

int32_t AVFoundationVideoEncoder::ConfigEncode(const vxrtc::VideoCodec* settings) {
  if (!settings) return -1;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Repeating the current rate, frame rate and size returns here, so such calls never disturb the
  // session.
  if (settings->targetBitrate == m_codec.targetBitrate && settings->maxFramerate == m_codec.maxFramerate &&
      settings->width == m_codec.width && settings->height == m_codec.height) {
    return 0;
  }
  if (settings->codecType != vxrtc::kVideoCodecH264) {
    dprintError("%s, codec type is not h264\n", kConfigSignature);
    return -1;
  }
  dprintInfo("%s, width=%d height=%d maxBitrate=%d minBitrate=%d targetBitrate=%d maxFramerate=%d qpMax=%d mode=%d "
             "expect_encode_from_texture=%d\n",
             kConfigSignature, settings->width, settings->height, settings->maxBitrate, settings->minBitrate,
             settings->targetBitrate, settings->maxFramerate, settings->qpMax, settings->mode,
             settings->expect_encode_from_texture);
  if (settings->maxFramerate == 0) {
    dprintError("%s, maxFramerate 0 refused\n", kConfigSignature);
    return -1;
  }
  // libx264 counts its rate control and key-frame interval in frames of the
  // rate it opened with: a new rate, like a new size, needs a new session.
  if (settings->width != m_codec.width || settings->height != m_codec.height ||
      settings->maxFramerate != m_codec.maxFramerate) {
    ReleaseVideoToolbox();
  }
  // Stored before ApplyBitrates, which reads the rates from m_codec. After a release, the next
  // Encode opens its session from these settings.
  m_codec = *settings;
  ApplyBitrates();
  return 0;
}

vxrtc::ScalingSettings AVFoundationVideoEncoder::GetScalingSettings() const {
  dprintInfo("%s\n", "virtual vxrtc::ScalingSettings AVFoundationVideoEncoder::GetScalingSettings() const");
  return vxrtc::ScalingSettings();
}

int32_t AVFoundationVideoEncoder::SetPeriodicKeyFrames(bool enable) {
  dprintInfo("%s, enable=%d\n", "virtual int32_t AVFoundationVideoEncoder::SetPeriodicKeyFrames(bool)", enable);
  m_periodicKeyFrames = enable;
  return 0;
}

bool AVFoundationVideoEncoder::SupportsNativeHandle() const {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoEncoder::SupportsNativeHandle() const");
  return m_nativeHandle;
}

const char* AVFoundationVideoEncoder::ImplementationName() const {
  dprintInfo("%s\n", "virtual const char *AVFoundationVideoEncoder::ImplementationName() const");
  return "AVFoundation Video Encoder";
}

int AVFoundationVideoEncoder::ImplementationId() const { return 256; }

void AVFoundationVideoEncoder::SetPreferHWEnc(bool prefer) {
  dprintInfo("%s, prefer_hw_enc = %d\n", "virtual void AVFoundationVideoEncoder::SetPreferHWEnc(bool)", prefer);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Only a change asks for a reset, and the session is replaced at the next Encode, not here.
  if (prefer != m_preferHardware) resetEnc.store(true);
  m_preferHardware = prefer;
}

// Without a session *type is left unwritten, so the caller should set it beforehand. A null type
// only logs.
void AVFoundationVideoEncoder::GetEncType(int* type) {
  static const char kSignature[] = "virtual void AVFoundationVideoEncoder::GetEncType(int *)";
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_encodeSession) {
    dprintInfo("%s, m_encodeSession is null\n", kSignature);
    return;
  }
  dprintInfo("%s, current_enc_is_hardware = %d\n", kSignature, m_is_hardware);
  if (type) *type = m_is_hardware ? 1 : 0;
}

}  // namespace vxrtc_client
