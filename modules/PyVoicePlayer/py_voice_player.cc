#include "modules/PyVoicePlayer/py_voice_player.h"

#include <algorithm>
#include <string>

#include "modules/audio_playback/log_line.h"
#include "modules/audio_playback/pulse_connection.h"
#include "modules/common/string_convert.h"

using audio_playback::LogLine;

namespace {

constexpr const char kOpenSignature[] = "bool PyVoicePlayer::Open(wchar_t *)";
constexpr const char kInitSignature[] = "bool PyVoicePlayer::InitAudioQueue()";
constexpr const char kSpeakerSignature[] = "BOOL PyVoicePlayer::SetSpeaker(wchar_t *)";

std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

}  // namespace

PyVoicePlayer::~PyVoicePlayer() {
  // For good: an entry waiting meanwhile is turned away, never let in.
  m_calls->End();
  Close();
}

bool PyVoicePlayer::Open(const wchar_t* path) {
  CallGate::Closed closed(*m_calls);
  // A running queue reads the file: it goes before the file is replaced.
  Close();
  std::string location = convertWideCharStringToCppStdString(path);
  std::string error;
  m_audioFile = audio_playback::AudioFile::OpenLocation(location, &error);
  if (!m_audioFile) {
    LogLine("AudioFileOpenURL could not open audio file. Path given was: %s", location.c_str());
    return false;
  }
  m_dataFormat = m_audioFile->format();
  const auto& f = m_dataFormat;
  LogLine("%s, Output Stream format:", kOpenSignature);
  LogLine("%s, mSampleRate = %f, mChannelsPerFrame = %u\n", kOpenSignature, f.sample_rate,
          f.channels_per_frame);
  LogLine("%s, mBytesPerPacket = %u, mFramesPerPacket = %u\n", kOpenSignature, f.bytes_per_packet,
          f.frames_per_packet);
  LogLine("%s, mBytesPerFrame = %u, mBitsPerChannel = %u\n", kOpenSignature, f.bytes_per_frame,
          f.bits_per_channel);
  LogLine("%s, mFormatFlags = %u, mChannelsPerFrame = %u\n", kOpenSignature, f.format_flags,
          f.channels_per_frame);
  LogLine("%s, mFormatID : %s\n", kOpenSignature, audio_playback::FourCCText(f.format_id).c_str());

  audio_playback::PacketSizing sizing =
      audio_playback::SizePackets(f, m_audioFile->packet_size_upper_bound(), gBufferSizeBytes);
  if (sizing.packets_per_read == 0) {
    LogLine("%s, unusable packet size %u\n", kOpenSignature, sizing.max_packet_size);
    Close();
    return false;
  }
  m_maxPacketSize = sizing.max_packet_size;
  m_numPacketsToRead = sizing.packets_per_read;
  m_packetDescs.assign(m_numPacketsToRead, audio_playback::PacketDescription{});
  LogLine("%s, m_maxPacketSize : %d, m_numPacketsToRead : %d\n", kOpenSignature,
          int(m_maxPacketSize), int(m_numPacketsToRead));

  m_cookie = m_audioFile->magic_cookie();
  if (!m_cookie.empty()) LogLine("%s, m_cookie : %s\n", kOpenSignature, HexText(m_cookie).c_str());
  return true;
}

void PyVoicePlayer::DisposeQueue() {
  if (!m_queue) return;
  // Waits for the callback thread, which owns the packet fields meanwhile.
  m_queue->Dispose();
  m_queue.reset();
}

bool PyVoicePlayer::Close() {
  // The queue and the file go: no other entry may be using them.
  CallGate::Closed closed(*m_calls);
  DisposeQueue();
  m_audioFile.reset();
  m_cookie.clear();
  m_currentPacket = 0;
  m_maxPacketSize = 0;
  m_numPacketsToRead = 0;
  m_packetDescs.clear();
  m_playing = false;
  return false;
}

void PyVoicePlayer::onRequestAudioBuffer(void* context, audio_playback::OutputQueue*,
                                         audio_playback::QueueBuffer* buffer) {
  if (context) static_cast<PyVoicePlayer*>(context)->FillAudioBuffer(buffer);
}

bool PyVoicePlayer::InitAudioQueue() {
  std::string error;
  if (m_audioFile) {
    m_queue = audio_playback::OutputQueue::Create(m_audioFile->codec_parameters(),
                                                  onRequestAudioBuffer, this, &error);
  }
  if (!m_queue) {
    LogLine("Fail to new AudioQueue\n");
    return false;
  }
  if (!m_cookie.empty()) m_queue->SetMagicCookie(m_cookie.data(), m_cookie.size());
  if (m_deviceID != 0) {
    std::vector<audio_playback::SinkInfo> sinks;
    auto connection = audio_playback::PulseConnection::Connect("PyVoicePlayer", &error);
    if (connection && connection->ListSinks(&sinks)) {
      auto sink = std::find_if(
          sinks.begin(), sinks.end(),
          [this](const audio_playback::SinkInfo& s) { return s.index + 1 == m_deviceID; });
      if (sink != sinks.end()) {
        LogLine("%s default audiorender name : %s, id : %u\n", kInitSignature, sink->name.c_str(),
                m_deviceID);
        m_queue->SetCurrentDevice(sink->name);
      } else {
        LogLine("Fail to set the current output device to AudioQueue");
      }
    }
  }
  for (int i = 0; i < kNumberBuffers; ++i) {
    AudioQueueBufferRef buffer = m_queue->AllocateBuffer(gBufferSizeBytes);
    if (!ReadPacketsIntoBuffer(buffer)) break;
  }
  int64_t prepared = m_queue->Prime();
  LogLine("AudioQueuePrime status = %d numFramesPrepared = %d\n", prepared < 0 ? -1 : 0,
          int(std::max<int64_t>(prepared, 0)));
  m_queue->SetVolume(1.0f);
  return true;
}

bool PyVoicePlayer::Play() {
  CallGate::Closed closed(*m_calls);
  DisposeQueue();
  if (!InitAudioQueue()) return false;
  std::string error;
  if (!m_queue->Start(&error)) {
    LogLine("Fail to start audioi queue\n");
    return false;
  }
  m_playing = true;
  return true;
}

bool PyVoicePlayer::Pause() {
  if (m_queue && !m_queue->Pause()) {
    LogLine("Fail to pause audioi queue\n");
    return false;
  }
  m_playing = false;
  return true;
}

int PyVoicePlayer::SetSpeaker(const wchar_t* unique_id) {
  std::string id = convertWideCharStringToCppStdString(unique_id);
  std::string error;
  auto connection = audio_playback::PulseConnection::Connect("PyVoicePlayer", &error);
  std::vector<audio_playback::SinkInfo> sinks;
  if (id == "*") {
    std::string name;
    m_deviceID = 0;
    if (connection && connection->DefaultSinkName(&name) && connection->ListSinks(&sinks)) {
      for (const auto& sink : sinks) {
        if (sink.name == name) m_deviceID = sink.index + 1;
      }
    }
    if (m_deviceID != 0) {
      LogLine("%s, Get default deviceID : %u\n", kSpeakerSignature, m_deviceID);
    } else {
      LogLine("%s, Get default deviceID fail\n", kSpeakerSignature);
    }
    return 1;
  }
  if (!connection) {
    LogLine("%s, Can't get kAudioHardwarePropertyDevices size\n", kSpeakerSignature);
    return 0;
  }
  if (!connection->ListSinks(&sinks)) {
    LogLine("%s, Can't get kAudioHardwarePropertyDevices\n", kSpeakerSignature);
    return 0;
  }
  uint32_t chosen = 0;
  for (const auto& sink : sinks) {
    if (sink.name == id) {
      chosen = sink.index + 1;
      break;
    }
  }
  m_deviceID = chosen;
  return 1;
}

bool PyVoicePlayer::FillAudioBuffer(AudioQueueBufferRef buffer) {
  return ReadPacketsIntoBuffer(buffer);
}

bool PyVoicePlayer::ReadPacketsIntoBuffer(AudioQueueBufferRef buffer) {
  // Only the running queue's own buffers take file data.
  if (!m_queue || !m_audioFile || !m_queue->OwnsBuffer(buffer) ||
      buffer->data.size() < gBufferSizeBytes) {
    return false;
  }
  uint32_t bytes = 0;
  uint32_t packets = 0;
  if (!m_audioFile->ReadPackets(m_currentPacket, m_numPacketsToRead * m_maxPacketSize,
                                m_numPacketsToRead, buffer->data.data(), m_packetDescs.data(),
                                &bytes, &packets) ||
      packets == 0) {
    return false;
  }
  buffer->data_byte_size = bytes;
  m_queue->Enqueue(buffer, packets, m_packetDescs.data());
  m_currentPacket += packets;
  return true;
}
