/*
 * Takes Annex-B images apart, decodes their slices and hands the pictures to the registered
 * callback before Decode returns. Decode sorts the NAL units into slices and parameter sets, uses
 * the sets to decide whether the current session still fits, and passes the slices to
 * DecodeSample; the session's output comes back through ProcessPixelbuffer. A session reported as
 * invalid is only flagged, and a later Decode drops it. From then on images are skipped until an
 * IDR picture brings both parameter sets. One recursive mutex covers this state.
 */
#include "vxrtc_client/video/h264_decoder.h"

#include <cstdio>

#include "vxrtc_client/base/clock.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/video/video_frame.h"
#include "zorvik/capture/h264_access_unit.h"

namespace vxrtc_client {
namespace {

const char kReleaseText[] = "void AVFoundationVideoDecoder::ReleaseVideoToolbox()";
const char kCallbackSignature[] = "void didVideoDecompress()";
constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

// Replaces the Annex-B start code with a four-byte big-endian length, the form used with an avcC
// record. A unit of 300 bytes is written as 00 00 01 2C followed by its 300 bytes.
void AppendLengthPrefixed(const zorvik::NalUnit& nal, std::vector<uint8_t>* sample) {
  const uint32_t size = static_cast<uint32_t>(nal.size);
  const uint8_t length[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  sample->insert(sample->end(), length, length + 4);
  sample->insert(sample->end(), nal.data, nal.data + nal.size);
}

}  // namespace

AVFoundationVideoDecoder::AVFoundationVideoDecoder(RTCEventSink* sink) : m_sink(sink) {
  static const char kSignature[] = "AVFoundationVideoDecoder::AVFoundationVideoDecoder(RTCEventSink *)";
  dprintInfo("%s\n", kSignature);
  if (!m_sink) dprintInfo("%s no event sink\n", kSignature);
}

AVFoundationVideoDecoder::~AVFoundationVideoDecoder() {
  dprintInfo("%s\n", "virtual AVFoundationVideoDecoder::~AVFoundationVideoDecoder()");
  dprintInfo("%s\n", kReleaseText);
  ReleaseVideoToolbox();
}

// Only stores the settings and checks the codec. No session is opened here, because that takes the
// parameter sets that arrive with the stream.
int32_t AVFoundationVideoDecoder::InitDecode(const vxrtc::VideoCodec* settings, int32_t number_of_cores) {
  dprintInfo("%s\n", "virtual int32_t AVFoundationVideoDecoder::InitDecode(const vxrtc::VideoCodec *, int32_t)");
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (settings) m_codec = *settings;
  m_numberOfCores = number_of_cores;
  if (!settings || m_codec.codecType != vxrtc::kVideoCodecH264) {
    dprintError("codec type is not h264\n");
    return -1;
  }
  return 0;
}

int32_t AVFoundationVideoDecoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  dprintInfo("%s\n", "virtual int32_t AVFoundationVideoDecoder::RegisterDecodeCompleteCallback(DecodedImageCallback *)");
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The pointer is not owned. While it is null, pictures are still decoded but go nowhere.
  m_callback = callback;
  return 0;
}

// The decoder stays usable afterwards: the callback is kept, and the next IDR picture with
// parameter sets opens a new session.
int32_t AVFoundationVideoDecoder::Release() {
  dprintInfo("%s\n", "virtual int32_t AVFoundationVideoDecoder::Release()");
  dprintInfo("%s\n", kReleaseText);
  ReleaseVideoToolbox();
  return 0;
}

bool AVFoundationVideoDecoder::PrefersLateDecoding() const {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoDecoder::PrefersLateDecoding() const");
  return m_prefersLateDecoding;
}

const char* AVFoundationVideoDecoder::ImplementationName() const {
  dprintInfo("%s\n", "virtual const char *AVFoundationVideoDecoder::ImplementationName() const");
  return "AVFoundation Video Decoder";
}

bool AVFoundationVideoDecoder::Flush() {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoDecoder::Flush()");
  return true;
}

void AVFoundationVideoDecoder::ReleaseVideoToolbox() {
  // Decoding happens inside Decode's lock, so the session never goes while
  // a picture is being decoded.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  dprintInfo("AVFoundationVideoDecoder::ReleaseVideoToolbox >>> \n");
  // Session and description go together. Decode opens a session only when it has no description,
  // so dropping the session alone would leave the decoder without one.
  mVideoDecodeSession.reset();
  m_VideoFormatDescription.reset();
  dprintInfo("AVFoundationVideoDecoder::ReleaseVideoToolbox <<< \n");
}

// Needs m_VideoFormatDescription to be set, which Decode checks before the call. On failure the
// session stays null and Decode skips the picture.
void AVFoundationVideoDecoder::InitVideoToolbox() {
  static const char kSignature[] = "void AVFoundationVideoDecoder::InitVideoToolbox()";
  if (mVideoDecodeSession) {
    dprintError("Init VideoToolbox error for existing one\n");
    return;
  }
  mVideoDecodeSession = H264DecodeSession::Create(m_VideoFormatDescription->avcC());
  if (!mVideoDecodeSession) {
    dprintError("InitVideoToolbox fail to create session =%d\n", -1);
    return;
  }
  dprintInfo("%s, is_hardware = %d\n", kSignature, 0);
}

int32_t AVFoundationVideoDecoder::Decode(const vxrtc::EncodedImage* image, bool /*missing_frames*/,
                                         const vxrtc::RTPFragmentationHeader* /*fragmentation*/,
                                         const vxrtc::CodecSpecificInfo* info, int64_t render_time_ms) {
  // Held for the whole call, callback included. The mutex is recursive because ReleaseVideoToolbox
  // takes it again further down.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!info || info->codecType != vxrtc::kVideoCodecH264) {
    dprintError("Got non H264 encoded image\n");
    return -1;
  }
  if (!image) {
    dprintError("Got invalid H264 encoded image\n");
    return -1;
  }
  // Remembered in members because the session hands back only a picture and a time;
  // ProcessPixelbuffer puts these values on the outgoing frame.
  m_rotation = image->rotation_;
  m_frameDeviceType = static_cast<vxrtc::FrameDeviceType>(image->stream_kind_);
  m_userId = image->user_id_;
  // Only the image's own bytes are read.
  if (image->_length <= 3 || !image->_buffer || image->_length > image->_size) {
    dprintError("Got invalid H264 encoded image\n");
    return -1;
  }
  // The smallest useful image is a three-byte start code plus one header byte, which is why
  // lengths up to 3 were refused above.
  const std::vector<zorvik::NalUnit> units = zorvik::SplitAnnexB(image->_buffer, image->_length);
  if (units.empty()) return 0;

  // All slices of the image are gathered into one sample, so a picture cut into several slices is
  // decoded as a whole.
  std::vector<uint8_t> sample;
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  bool idr = false;
  bool known = false;
  for (const zorvik::NalUnit& nal : units) {
    // The low five bits of the first byte are the NAL unit type: 0x65 gives 5, an IDR slice, and
    // 0x67 gives 7, an SPS.
    const int type = nal.data[0] & 0x1F;
    if (type == kNalSlice || type == kNalIdrSlice) {
      AppendLengthPrefixed(nal, &sample);
      // One IDR slice is enough for the whole image to be treated as an IDR picture.
      idr |= type == kNalIdrSlice;
      known = true;
    } else if (type == kNalSps) {
      sps.insert(sps.end(), nal.data, nal.data + nal.size);
      known = true;
    } else if (type == kNalPps) {
      pps.insert(pps.end(), nal.data, nal.data + nal.size);
      known = true;
    }
  }
  // An image with nothing but other units, such as SEI or delimiters, is not an error and leaves
  // session and flag untouched.
  if (!known) {
    std::printf("Unknown video data\n");
    return 0;
  }
  // exchange reads and clears the flag in one step, so one failure causes one rebuild. The
  // description goes too, so a delta picture arriving now is skipped below.
  if (m_invalidSession.exchange(false)) {
    dprintInfo("ReleaseVideoToolbox for invalid session\n");
    dprintInfo("%s\n", kReleaseText);
    ReleaseVideoToolbox();
  }
  if (!idr) {
    // A delta picture needs the session of the IDR picture before it.
    if (!m_VideoFormatDescription || !mVideoDecodeSession) return 0;
    DecodeSample(sample, render_time_ms);
    return 0;
  }
  // An IDR picture that lacks either set keeps the current session.
  if (m_VideoFormatDescription && !sps.empty() && !pps.empty()) {
    std::unique_ptr<H264FormatDescription> formatDescription = H264FormatDescription::Create(sps, pps);
    // Sets that cannot be parsed count as a change. The old session is then dropped, the second
    // attempt below fails as well, and this picture is skipped.
    if (!formatDescription || !formatDescription->Equals(*m_VideoFormatDescription)) {
      dprintInfo("formatDescription don't equal to m_VideoFormatDescription\n");
      if (formatDescription) {
        dprintInfo("CMVideoDimensions, m_VideoFormatDescription : %d * %d, formatDescription : %d * %d\n",
                   m_VideoFormatDescription->width(), m_VideoFormatDescription->height(), formatDescription->width(),
                   formatDescription->height());
      } else {
        dprintInfo("formatDescription == nil\n");
      }
      dprintInfo("%s\n", kReleaseText);
      ReleaseVideoToolbox();
    }
  }
  // Reached with no description at the start, after a failed session, or when the check above has
  // just found new sets, for example on a switch from 640x360 to 1280x720.
  if (!m_VideoFormatDescription) {
    if (!sps.empty() && !pps.empty()) {
      m_VideoFormatDescription = H264FormatDescription::Create(sps, pps);
      if (!m_VideoFormatDescription) dprintf("Fail to get video format\n");
    }
    if (m_VideoFormatDescription && !mVideoDecodeSession) {
      dprintInfo("m_VideoFormatDescription have value & mVideoDecodeSession is null\n");
      dprintInfo("%s\n", "void AVFoundationVideoDecoder::InitVideoToolbox()");
      InitVideoToolbox();
    }
  }
  // There is no session if the sets were missing or could not be used; the picture is then
  // skipped, and the result is still 0.
  if (mVideoDecodeSession) DecodeSample(sample, render_time_ms);
  return 0;
}

// Requires a session. Failures are logged and noted here but not returned, so Decode reports 0 for
// them as well.
void AVFoundationVideoDecoder::DecodeSample(const std::vector<uint8_t>& sample, int64_t renderTimeMs) {
  int status = 0;
  const H264DecodeSession::Status result = mVideoDecodeSession->Decode(
      sample, renderTimeMs, [this](vxrtc::PlatformPixelBuffer* picture, int64_t timeMs) {
        ProcessPixelbuffer(picture, timeMs);
      }, &status);
  if (result == H264DecodeSession::kBadData) {
    dprintError("Decode failed status=%d(Bad data)\n", status);
    OnDecodeError(status, result);
  } else if (result == H264DecodeSession::kInvalidSession) {
    dprintError("Invalid session, reset decoder session\n");
    OnDecodeError(status, result);
  }
}

// Bad data costs only the current sample and the session is kept. An invalid session sets the flag
// that the next Decode with usable units acts on.
void AVFoundationVideoDecoder::OnDecodeError(int status, H264DecodeSession::Status kind) {
  dprintError("%s status = %d, m_userId = %d\n", kCallbackSignature, status, m_userId);
  if (kind == H264DecodeSession::kBadData) {
    dprintError("%s status = kVTVideoDecoderBadDataErr\n", kCallbackSignature);
  } else if (kind == H264DecodeSession::kInvalidSession) {
    dprintError("%s status = kVTInvalidSessionErr\n", kCallbackSignature);
    m_invalidSession.store(true);
  }
}

void AVFoundationVideoDecoder::ProcessPixelbuffer(vxrtc::PlatformPixelBuffer* picture, int64_t timeMs) {
  // The frame lives on this stack and ends when Decoded returns, so a receiver must not keep a
  // pointer to it.
  AVFoundationVideoFrame frame(picture);
  if (!frame.native_handle()) {
    dprintError("%s, AVFoundationVideoFrame create fail\n", kCallbackSignature);
    return;
  }
  frame.set_rotation(m_rotation);
  frame.set_render_time_ms(static_cast<uint64_t>(timeMs));
  frame.set_frameDeviceType(m_frameDeviceType);
  frame.set_userId(m_userId);
  // The second argument is the current clock value, taken after decoding; the render time travels
  // inside the frame.
  if (m_callback) m_callback->Decoded(&frame, MillisecondTimestamp());
}

}  // namespace vxrtc_client
