#include "testing/mp4_sink/ffmpeg_mp4_sink_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cstring>

#include "vx_utility/logging.h"

namespace vx_testing {
namespace {

constexpr int64_t kAacFrameSamples = 1024;
constexpr int64_t kNoAudioYet = INT64_MIN;

}  // namespace

FfmpegMp4SinkWriter::~FfmpegMp4SinkWriter() { Finalize(); }

void FfmpegMp4SinkWriter::Finalize() {
  started_ = false;
  header_written_ = false;
  error_reported_ = false;
  observer_ = nullptr;
  video_.Close();
  for (AVPacket*& packet : pending_video_) av_packet_free(&packet);
  pending_video_.clear();
  if (output_ != nullptr) {
    avio_closep(&output_->pb);
    avformat_free_context(output_);
    output_ = nullptr;
  }
  video_stream_ = nullptr;
  audio_stream_ = nullptr;
}

bool FfmpegMp4SinkWriter::StartStreaming(const char* path, const vxrtc::VideoAttributes* video,
                                         const vxrtc::AudioAttributes* audio,
                                         vxrtc::Mp4SinkWriterObserver* observer) {
  Finalize();
  if (path == nullptr || video == nullptr || audio == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  if (!video_.Open(video->width, video->height, video->bitrate_kbps)) {
    VX_LOG(LS_ERROR) << "failed in CreateShadowMe2";
    return false;
  }
  if (avformat_alloc_output_context2(&output_, nullptr, "mp4", path) < 0 ||
      avio_open(&output_->pb, path, AVIO_FLAG_WRITE) < 0) {
    VX_LOG(LS_ERROR) << "failed in CreateShadowMe2: cannot create " << path;
    Finalize();
    return false;
  }
  video_stream_ = avformat_new_stream(output_, nullptr);
  if (video_stream_ == nullptr ||
      avcodec_parameters_from_context(video_stream_->codecpar, video_.encoder()) < 0) {
    Finalize();
    return false;
  }
  video_stream_->time_base = video_.encoder()->time_base;
  audio_channel_count_ = audio->channel_count;
  next_audio_pts_ = kNoAudioYet;
  observer_ = observer;
  started_ = true;
  // Without audio the header needs nothing more; with it, the first ADTS
  // frame gives the track its configuration.
  if (audio_channel_count_ == 0 && !WriteHeader()) {
    Finalize();
    return false;
  }
  if (observer_ != nullptr) observer_->OnStateChanged(vxrtc::kMediaComponentStarted);
  return true;
}

bool FfmpegMp4SinkWriter::EndStreaming() {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  bool ok = video_.Flush([this](AVPacket* packet) { return WriteVideoPacket(packet); });
  if (!header_written_) ok = WriteHeader() && ok;
  if (header_written_) {
    ok = av_write_trailer(output_) == 0 && ok;
  }
  ok = avio_closep(&output_->pb) == 0 && ok;
  if (!ok) ReportError();
  vxrtc::Mp4SinkWriterObserver* observer = observer_;
  Finalize();
  if (observer != nullptr) observer->OnStateChanged(vxrtc::kMediaComponentEnded);
  return true;
}

bool FfmpegMp4SinkWriter::SetNewInputVideoAttributes(uint32_t width, uint32_t height,
                                                     vxrtc::VideoRotationAngle rotation) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  VX_LOG(LS_INFO) << "width = " << width << ", height = " << height << ", rotation_angle = " << rotation;
  video_.SetRotation(rotation);
  return true;
}

bool FfmpegMp4SinkWriter::PushVideoSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  if (!video_.Push(timestamp_us, data, size, [this](AVPacket* packet) { return WriteVideoPacket(packet); })) {
    VX_LOG(LS_ERROR) << "failed to feed this frame";
    return false;
  }
  return true;
}

bool FfmpegMp4SinkWriter::PushAudioSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  AdtsFrame frame;
  if (audio_channel_count_ == 0 || !ParseAdtsFrame(data, size, &frame)) {
    VX_LOG(LS_ERROR) << "failed in shadow_me_->FeedAAC";
    return false;
  }
  if (audio_stream_ == nullptr && (!AddAudioStream(frame) || !WriteHeader())) {
    VX_LOG(LS_ERROR) << "failed in shadow_me_->FeedAAC";
    return false;
  }
  // An AAC track is contiguous: frames follow one another by their sample
  // count; a timestamp beyond the next frame's start leaves a gap.
  const int64_t stamped = av_rescale(timestamp_us, audio_stream_->codecpar->sample_rate, 1000000);
  if (next_audio_pts_ == kNoAudioYet || stamped > next_audio_pts_ + kAacFrameSamples) {
    next_audio_pts_ = stamped;
  }
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr || av_new_packet(packet, static_cast<int>(size - frame.header_size)) < 0) {
    av_packet_free(&packet);
    return false;
  }
  std::memcpy(packet->data, data + frame.header_size, size - frame.header_size);
  packet->stream_index = audio_stream_->index;
  packet->pts = packet->dts = next_audio_pts_;
  packet->duration = kAacFrameSamples;
  next_audio_pts_ += kAacFrameSamples;
  const bool ok = WritePacket(packet);
  av_packet_free(&packet);
  if (!ok) VX_LOG(LS_ERROR) << "failed in shadow_me_->FeedAAC";
  return ok;
}

bool FfmpegMp4SinkWriter::AddAudioStream(const AdtsFrame& frame) {
  audio_stream_ = avformat_new_stream(output_, nullptr);
  if (audio_stream_ == nullptr) return false;
  AVCodecParameters* params = audio_stream_->codecpar;
  params->codec_type = AVMEDIA_TYPE_AUDIO;
  params->codec_id = AV_CODEC_ID_AAC;
  params->sample_rate = static_cast<int>(frame.sample_rate);
  av_channel_layout_default(&params->ch_layout, static_cast<int>(frame.channel_config));
  params->frame_size = kAacFrameSamples;
  const std::vector<uint8_t> config = AudioSpecificConfig(frame);
  params->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (params->extradata == nullptr) return false;
  std::memcpy(params->extradata, config.data(), config.size());
  params->extradata_size = static_cast<int>(config.size());
  audio_stream_->time_base = AVRational{1, params->sample_rate};
  return true;
}

bool FfmpegMp4SinkWriter::WriteHeader() {
  if (avformat_write_header(output_, nullptr) < 0) {
    VX_LOG(LS_ERROR) << "failed to write the MP4 header";
    ReportError();
    return false;
  }
  header_written_ = true;
  for (AVPacket*& packet : pending_video_) {
    const bool ok = WritePacket(packet);
    av_packet_free(&packet);
    if (!ok) {
      for (AVPacket*& rest : pending_video_) av_packet_free(&rest);
      pending_video_.clear();
      return false;
    }
  }
  pending_video_.clear();
  return true;
}

bool FfmpegMp4SinkWriter::WriteVideoPacket(AVPacket* packet) {
  packet->stream_index = video_stream_->index;
  if (header_written_) return WritePacket(packet);
  AVPacket* copy = av_packet_clone(packet);
  if (copy == nullptr) return false;
  pending_video_.push_back(copy);
  return true;
}

bool FfmpegMp4SinkWriter::WritePacket(AVPacket* packet) {
  // Packets come in the encoder's or the sample rate's time base; the muxer
  // may have chosen other ones when the header was written.
  if (packet->stream_index == video_stream_->index) {
    av_packet_rescale_ts(packet, video_.encoder()->time_base, video_stream_->time_base);
  } else {
    av_packet_rescale_ts(packet, AVRational{1, audio_stream_->codecpar->sample_rate},
                         audio_stream_->time_base);
  }
  if (av_interleaved_write_frame(output_, packet) < 0) {
    VX_LOG(LS_ERROR) << "failed to write a packet into the MP4 file";
    ReportError();
    return false;
  }
  return true;
}

void FfmpegMp4SinkWriter::ReportError() {
  VX_LOG(LS_WARNING) << "uID = " << 1;
  if (observer_ != nullptr && !error_reported_) {
    error_reported_ = true;
    observer_->OnError(vxrtc::Mp4SinkWriterObserver::kMp4SinkWriterFailed);
  }
}

bool FfmpegMp4SinkWriter::SetZorviklogPath(const char* path) {
  log_path_ = path != nullptr ? path : "";
  return true;
}

bool FfmpegMp4SinkWriter::SetD3dManger(void* first, void* second) {
  managers_[0] = first;
  managers_[1] = second;
  return true;
}

bool FfmpegMp4SinkWriter::SetPreferHW(bool prefer) {
  prefer_hw_ = prefer;
  return true;
}

bool FfmpegMp4SinkWriter::SetDx9Caps(int) { return true; }

bool FfmpegMp4SinkWriter::GetDx9Caps(int*) { return true; }

bool FfmpegMp4SinkWriter::GetDx9CapsType(int* type) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  if (type == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *type = -1;
  return true;
}

}  // namespace vx_testing
