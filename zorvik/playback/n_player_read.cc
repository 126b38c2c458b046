// Demultiplexing of the network player: FLV tags from a stream record's
// ring, RTMP reads, and 188-byte TS packets, turned into Annex-B access
// units and ADTS frames for the decoder.
#include <cstring>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/annexb_scan.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik {

namespace {

// One second in 100 ns units, the unit of the fed times. A larger jump is logged and the data is
// fed all the same.
constexpr long long kMaxTimeJump = 10000000;

}  // namespace

// Puts the demultiplexer back to the state before a first tag or packet. m_bDroptoNextI starts out
// true, so video waits for a key frame.
void CnPlayer::ResetReadingState() {
  m_bStreaming = false;
  m_bDroptoNextI = true;
  m_bNeedReconnect = false;
  m_bLayoutChanged = false;
  m_llVPts = 0;
  m_llAPts = 0;
  m_llLastFedVPts = 0;
  m_llLastFedAPts = 0;
  // -1 marks the offset as not yet taken; the first timed FLV tag, audio or video, fills it in.
  m_llTimeStampOffset = -1;
  m_llDelayOffset = 0;
  m_llExtraPTSOffset = 0;
  m_llTimeStampBase = 0;
  m_llSeekTarget = 0;
  m_uAudioSampleRate = 0;
  m_uAudioChannels = 2;
  // 0 turns off the previous-tag-size check for the first tag.
  m_uExpectedPrevTagSize = 0;
  // 0xFFFFFFFF means there is no previous tag, so the first one is not compared with anything.
  m_uPrevVTime = 0xFFFFFFFFu;
  m_uPrevATime = 0xFFFFFFFFu;
  m_uPrevFeedVPts = 0;
  // A fresh program makes ReadTS look for the PAT and PMT again before any payload is taken.
  m_Program = TsProgram();
  // Forgets half-gathered PES data, which would otherwise be joined to packets from a new
  // position.
  m_uVSize = 0;
  m_uASize = 0;
  m_bVOverflow = false;
  m_bAOverflow = false;
  m_VClock.Reset();
  m_AClock.Reset();
  m_HeaderCopy.Reset();
  m_SeqHeader.clear();
}

// Hands over the access unit at the start of m_pVideoBuf. The scan compares its SPS with the last
// one seen, and its result affects nothing here but the log line.
void CnPlayer::FeedVideo(uint32_t size, long long pts) {
  if (m_HeaderCopy.ScanH264SPSChange(m_pVideoBuf.get(), size)) {
    dprintf("[CnPlayer::FeedWiShowVideo] Header changed, flush data\n");
  }
  if (m_pIWiShow) m_pIWiShow->FeedVideoData(m_pVideoBuf.get(), size, pts);
  m_bDataFed = true;
}

void CnPlayer::FeedAudio(uint32_t size, long long pts) {
  if (m_pIWiShow) m_pIWiShow->FeedAudioData(m_pAudioBuf.get(), size, pts);
  m_bDataFed = true;
}

// Tells whether a late tag must be kept rather than dropped. While the stream's quality is not
// good, the remedy for lateness is the reconnection done by CQualitySwitch, and dropping as well
// would leave nothing to play in the meantime.
bool CnPlayer::Exempt(bool video) {
  EvPlayer_FileType kind = m_eFileType;
  uint32_t read = m_uReadURLIndex;
  nPlayerURLInfo* record = Record(read);
  if (!record) return false;
  int quality = record->m_eQuality;
  bool exempt = false;
  if (kind == vPlayer_Type_FLV_H) {
    // 480p counts when it is both read and downloaded. A 720p stream with a companion is not
    // exempt, since it can go down to 480p instead.
    exempt = quality != 1;
  } else if (read == m_uGetURLIndex && read == m_uFLVURLIndex_L) {
    exempt = quality != 1;
  }
  if (exempt) {
    uint32_t now = NowMs32();
    // The throttle time is shared with the late-drop messages of both media, so together they
    // write at most one line per 250 ms.
    if (now - m_uLastLateLog >= 250) {
      m_uLastLateLog = now;
      if (video) {
        dprintf(kind == vPlayer_Type_FLV_H
                    ? "(ReadFLV) Warning - (video) force no drop for only 720p case and quality is bad, let reconnection "
                      "to handle it m_vkeepdroppingCount:%d, eQuality:%d\n"
                    : "(ReadFLV) Warning - (video) force no drop for 480p case and quality is bad/under checking, let "
                      "reconnection to handle it m_vkeepdroppingCount:%d, eQuality:%d\n",
                m_vkeepdroppingCount, quality);
      } else {
        dprintf(kind == vPlayer_Type_FLV_H
                    ? "(ReadFLV) Warning - (audio) force no drop for only 720p case since video quality is bad/under "
                      "checking, let reconnection to handle it, video eQuality:%d\n"
                    : "(ReadFLV) Warning - (audio) force no drop for 480p case since video quality is bad/under "
                      "checking, let reconnection to handle it, video eQuality:%d\n",
                quality);
      }
    }
  }
  return exempt;
}

// Takes one tag from the ring and feeds it. True means go on, even if the tag was dropped; false
// means the data ran short, the record is missing, the video ended or feeding took too long.
bool CnPlayer::ReadFLV() {
  uint8_t unit[kFlvTagUnitSize];
  if (!TakeUnit(unit, kFlvTagUnitSize)) return false;
  FLVTagInfo info;
  ReadFLVTag(unit, &info);
  // An FLV tag is followed by its own size, 11 header bytes plus data. After a tag with 500 data
  // bytes the next unit must say 511. A mismatch is logged and reading goes on.
  if (info.prevTagSize != 0 && m_uExpectedPrevTagSize != 0 && info.prevTagSize != m_uExpectedPrevTagSize) {
    dprintf("ReadFLV(), error - data is dropped by server\n");
  }
  m_uExpectedPrevTagSize = info.dataSize + 11;
  if (!TakeUnit(m_pReadBuf.get(), info.dataSize)) return false;
  nPlayerURLInfo* record = Record(m_uReadURLIndex);
  if (!record) return false;
  uint32_t started = NowMs32();
  bool ok = true;
  if (info.type == kFlvTagAudio) {
    ok = ReadFlvAudio(info, record);
  } else if (info.type == kFlvTagVideo) {
    ok = ReadFlvVideo(info, record);
  }
  if (!ok) return false;
  // The time covers parsing and feeding, not the wait for data. A decoder that blocks for more
  // than ten seconds is answered with a reconnect.
  uint32_t took = NowMs32() - started;
  if (took > 10000) {
    dprintf("[CnPlayer::ReadFLV] Error - Feed wishow takes too long(type %d)(%u ms), callback reading error!\n",
            info.type, took);
    m_bNeedReconnect = true;
    return false;
  }
  return true;
}

// Returns true on every path, so a bad or late audio tag costs that tag and does not stop ReadFLV.
bool CnPlayer::ReadFlvAudio(const FLVTagInfo& info, nPlayerURLInfo* record) {
  const uint8_t* data = m_pReadBuf.get();
  AudioTag tag;
  if (!ReadAudioTag(data, info.dataSize, &tag)) return true;
  // Type 0 is the AAC configuration. The first one that gives a sample rate is kept until
  // ResetReadingState; later ones are ignored.
  if (tag.aacPacketType == 0) {
    if (m_uAudioSampleRate == 0 && info.dataSize >= 4) {
      m_uAudioSampleRate = AacSampleRate(tag.freqIndex);
      m_uAudioChannels = tag.channelConfig;
      dprintf("(ReadFLV) SoundFormat:%d, SoundRate:%d, %d bits, %d channels, freq: %d, uSamplingFreqIndex:%d\n",
              tag.soundFormat, tag.soundRate, tag.sampleSize ? 16 : 8, tag.channels + 1, m_uAudioSampleRate,
              tag.freqIndex);
      if (tag.freqIndex == 15) dprintf("samplingFrequencyIndex is 0xf\n");
    }
    return true;
  }
  if (tag.aacPacketType != 1) {
    dprintf("(ReadFLV) warning - AACPacketType is wrong: %d\n", tag.aacPacketType);
    return true;
  }
  // Audio time must not run backwards. An equal time stamp is accepted.
  if (m_uPrevATime != 0xFFFFFFFFu && info.timeStamp < m_uPrevATime) {
    dprintf("(ReadFLV) Error - Audio PTS roll back, drop it m_uPrevAPts:%3.2f sec, current:%3.2f sec\n",
            m_uPrevATime / 1000.0, info.timeStamp / 1000.0);
    return true;
  }
  m_uPrevATime = info.timeStamp;
  // Two bytes precede the AAC data, the format byte and the packet type. A tag of 302 bytes holds
  // 300 raw bytes, which go behind the ADTS header.
  uint32_t raw = info.dataSize - 2;
  if (!WriteAdtsHeader(m_pAudioBuf.get(), m_uAudioSampleRate ? m_uAudioSampleRate : 48000, m_uAudioChannels, raw)) {
    dprintf("CMFTWRapper ERROR: unsupported AAC raw to ADTS frequence: %d\n", m_uAudioSampleRate);
  }
  memcpy(m_pAudioBuf.get() + kAdtsHeaderSize, data + 2, raw);
  // Both media subtract this one offset, which keeps them in step. With 5000 ms as offset, a tag
  // at 5040 ms gets 40 * 10000 = 400000 units.
  if (m_llTimeStampOffset == -1) {
    m_llTimeStampOffset = info.timeStamp;
    dprintf("(ReadFLV) warning - update m_llTimeStampOffset:%lld by audio time\n", m_llTimeStampOffset);
  }
  long long relative = (static_cast<long long>(info.timeStamp) - m_llTimeStampOffset) * 10000;
  // Moves the time line so that this very tag lands on the playing position. With relative 400000
  // and a position of 30000000 the offset becomes 29600000. Video adds the same offset, so it
  // moves along.
  if (m_bUpdateDelayOffset && m_pIWiShow) {
    dprintf("(ReadFLV) update m_llDelayOffset >> %lld\n", m_llDelayOffset);
    m_llDelayOffset = m_pIWiShow->GetPlayingPosition() - relative;
    m_bUpdateDelayOffset = false;
    dprintf("(ReadFLV) update m_llDelayOffset << %lld\n", m_llDelayOffset);
  }
  long long apts = relative + m_llDelayOffset;
  m_llAPts = apts;
  record->m_uPreParsedAPts = info.timeStamp;
  int64_t firstPts = record->m_llFirstPTS;
  bool exempt = false;
  if (firstPts >= 0 && m_bStreaming) {
    // Compares when the tag was due with the present, in signed 64 bits so that lateness comes out
    // negative. First packet at 1000, first PTS 200 and a tag at 700 make it due at 1500; at 3000
    // the result is -1500 and the tag is late.
    int64_t diff = static_cast<int64_t>(record->m_nStartGetFirstPacket.load()) +
                   (static_cast<int64_t>(info.timeStamp) - firstPts) - static_cast<int64_t>(NowMs32());
    if (diff <= -1500) {
      exempt = Exempt(false);
      if (!exempt) {
        ++m_akeepdroppingCount;
        uint32_t now = NowMs32();
        if (now - m_uLastLateLog >= 250) {
          m_uLastLateLog = now;
          dprintf("[ReadFLV] (%up) Warning - audio samples arrived too late, drop it diff:%.3f, reference time:%.3f, "
                  "leadingtime:(%d, %d) ms, m_bDroptoNextI:%d, m_akeepdroppingCount:%d\n",
                  record->m_uResolution, diff / 1000.0, 0.0, record->m_nLeadingTime.load(), 0,
                  m_bDroptoNextI.load(), m_akeepdroppingCount);
        }
        return true;
      }
    }
  }
  // A tag that is on time ends the run of drops. An exempt one is late too, so it leaves the count
  // as it is.
  if (!exempt) m_akeepdroppingCount = 0;
  if (apts - m_llLastFedAPts > kMaxTimeJump) {
    dprintf("[ReadFLV] (%up) warning- has audio PTS gap:%.3f, FLVTaginfo.TimeStamp:%u\n", record->m_uResolution,
            (apts - m_llLastFedAPts) / 1e7, info.timeStamp);
  }
  m_llLastFedAPts = apts;
  // While the record is switching, sound is held back until video has found its key frame, so it
  // does not start ahead of the picture. Outside a switch, audio is fed even while video is
  // dropping.
  if (record->m_bSwitching && m_bDroptoNextI) {
    dprintf("(ReadFLV) FeedAudioData() not yet find IDR during switching, doen't send this audio sample, "
            "m_llAPts:%3.2f, llPlayingPosition:%3.2f\n",
            apts / 1e7, 0.0);
  } else {
    FeedAudio(raw + kAdtsHeaderSize, apts);
  }
  m_bDataFed = true;
  m_uLastAudioHandled = info.timeStamp;
  return true;
}

// Converts one tag to Annex B in m_pVideoBuf and then decides whether to feed it. Dropped pictures
// return true; an end-of-sequence or unknown packet type returns false and stops ReadFLV.
bool CnPlayer::ReadFlvVideo(const FLVTagInfo& info, nPlayerURLInfo* record) {
  const uint8_t* data = m_pReadBuf.get();
  VideoTag tag;
  if (!ReadVideoTag(data, info.dataSize, &tag)) return true;
  if (tag.avcPacketType == 2) {
    dprintf("[ReadFLV] (%up) warning - get EOS AVCPacketType:%d\n", record->m_uResolution, tag.avcPacketType);
    return false;
  }
  if (tag.avcPacketType > 2) {
    dprintf("[ReadFLV] (%up) warning - unknown AVCPacketType:%d\n", record->m_uResolution, tag.avcPacketType);
    return false;
  }
  uint32_t length = 0;
  // Type 1 holds NAL units behind five bytes: frame type and codec, packet type, and a three-byte
  // composition time.
  if (tag.avcPacketType == 1) {
    m_uPrevVTime = info.timeStamp;
    int units = 0;
    bool overflow = false;
    length = NalUnitsToAnnexB(data, info.dataSize, 5, m_pVideoBuf.get(), kPlayerBufferSize, &units, &overflow);
    // Later pictures may refer to the lost one, so dropping goes on until the next key frame.
    if (overflow) {
      dprintf("[ReadFLV] (%up) Error - access unit does not fit the video buffer, dropped\n", record->m_uResolution);
      m_bDroptoNextI = true;
      return true;
    }
  } else {
    AvcConfigInfo config;
    length = ConfigToAnnexB(data, info.dataSize, 5, m_pVideoBuf.get(), kPlayerBufferSize, &config);
    if (config.lengthSizeMinusOne != 3) {
      dprintf("[ReadFLV] (%up) warning - lengthSizeMinusOne is not 3:%d\n", record->m_uResolution,
              config.lengthSizeMinusOne);
    }
    if (config.spsCount != 1) dprintf("[ReadFLV] (%up) warning - SPS count is not 1:%d\n", record->m_uResolution, config.spsCount);
    if (!config.spsFits) {
      dprintf("[ReadFLV] (%up) error - wrong sps size: %d, tag size: %d\n", record->m_uResolution, config.spsLength,
              info.dataSize);
    } else {
      if (config.ppsCount != 1) dprintf("[ReadFLV] (%up) warning - PPS count is not 1:%d\n", record->m_uResolution, config.ppsCount);
      if (!config.ppsFits) {
        dprintf("[ReadFLV] (%up) error - wrong pps size: %d, tag size: %d\n", record->m_uResolution, config.ppsLength,
                info.dataSize);
      }
    }
    dprintf("[ReadFLV] (%up) get SPS & PPS data AVCPacketType:%d, SPS count:%d, uSPSLen:%d, PPS count:%d, "
            "uPPSLen:%d, lengthSizeMinusOne:%d\n",
            record->m_uResolution, tag.avcPacketType, config.spsCount, config.spsLength, config.ppsCount,
            config.ppsLength, config.lengthSizeMinusOne);
    // Kept so that a key frame met after a drop can be given its SPS and PPS. An empty conversion
    // leaves the previous header in place.
    if (length) m_SeqHeader.assign(m_pVideoBuf.get(), m_pVideoBuf.get() + length);
  }
  // A sequence header is not a picture and has no time of its own; it keeps the last fed one.
  long long vpts = m_llLastFedVPts;
  if (tag.avcPacketType == 1) {
    if (m_llTimeStampOffset == -1) {
      m_llTimeStampOffset = info.timeStamp;
      dprintf("[ReadFLV] (%up) warning - update m_llTimeStampOffset:%lld by video time, TimeStamp:%d ms, "
              "AVCPacketType:%d\n",
              record->m_uResolution, m_llTimeStampOffset, info.timeStamp, tag.avcPacketType);
    }
    vpts = (static_cast<long long>(info.timeStamp) - m_llTimeStampOffset) * 10000 + m_llDelayOffset;
    m_llVPts = vpts;
    record->m_uPreParsedVPts = info.timeStamp;
    int64_t firstPts = record->m_llFirstPTS;
    bool exempt = false;
    // Inter frames alone are dropped for lateness. A key frame passes however late it is, since it
    // is what ends the drop.
    if (tag.frameType == 2 && firstPts >= 0 && m_bStreaming) {
      int64_t diff = static_cast<int64_t>(record->m_nStartGetFirstPacket.load()) +
                     (static_cast<int64_t>(info.timeStamp) - firstPts) - static_cast<int64_t>(NowMs32());
      if (diff <= -1500) {
        exempt = Exempt(true);
        if (!exempt) {
          m_bDroptoNextI = true;
          ++m_vkeepdroppingCount;
          uint32_t now = NowMs32();
          if (now - m_uLastLateLog >= 250) {
            m_uLastLateLog = now;
            dprintf("[ReadFLV] (%up) Warning - video samples arrived too late, drop it diff:%.3f, reference time:%.3f, "
                    "leadingtime(%d,%d), m_vkeepdroppingCount:%d, m_uReceivedVPts:%.3f, FLVTaginfo.TimeStamp:%.3f, "
                    "diff:%.3f\n",
                    record->m_uResolution, diff / 1000.0, 0.0, record->m_nLeadingTime.load(), 0, m_vkeepdroppingCount,
                    record->m_uReceivedVPts / 1000.0, info.timeStamp / 1000.0, diff / 1000.0);
          }
          return true;
        }
      }
    }
    if (!exempt) m_vkeepdroppingCount = 0;
  }
  // While dropping, everything but a key frame is discarded. A sequence header met here is not fed
  // either, but its copy in m_SeqHeader was stored above.
  if (m_bDroptoNextI) {
    if (tag.frameType != 1) return true;
    if (tag.avcPacketType == 0) {
      m_llVPts = m_llLastFedVPts;
      dprintf("[ReadFLV] (%up) meet header, use last video PTS:%lld (AVCPacketType:%d)\n", record->m_uResolution,
              m_llLastFedVPts, tag.avcPacketType);
      return true;
    }
    m_bDroptoNextI = false;
    dprintf("[ReadFLV] (%up) meet I, stop drop, m_llVPts:%lld, PTS:%d\n", record->m_uResolution, vpts, info.timeStamp);
    // Puts the stored header in front of the key frame unless the frame starts with an SPS itself;
    // byte 4 follows the four-byte start code and 7 is the SPS type. A 40-byte header moves a
    // 5000-byte frame to offset 40 and makes 5040. The regions overlap, hence memmove.
    size_t header = m_SeqHeader.size();
    if (header && length && (m_pVideoBuf[4] & 0x1F) != 7 && length + header <= kPlayerBufferSize) {
      memmove(m_pVideoBuf.get() + header, m_pVideoBuf.get(), length);
      memcpy(m_pVideoBuf.get(), m_SeqHeader.data(), header);
      length += static_cast<uint32_t>(header);
    }
  } else if (tag.avcPacketType == 0) {
    vpts = m_llLastFedVPts < 0 ? 0 : m_llLastFedVPts;
    m_llVPts = vpts;
    dprintf("[ReadFLV] (%up) meet header, use last video PTS:%lld\n", record->m_uResolution, vpts);
  }
  if (length == 0) return true;
  if (vpts - m_llLastFedVPts > kMaxTimeJump) {
    dprintf("[ReadFLV] (%up) warning- has video PTS gap, diff:%3.2f, FLVTaginfo.TimeStamp:%d\n", record->m_uResolution,
            (vpts - m_llLastFedVPts) / 1e7, info.timeStamp);
  }
  m_llLastFedVPts = vpts;
  FeedVideo(length, vpts);
  // Keeps the tag's own milliseconds, not the shifted vpts, because CQualitySwitch::Run480p
  // compares it with the first key frame time of the other stream.
  m_uPrevFeedVPts = info.timeStamp;
  return true;
}

// Reads packets until one complete PES has been fed, then returns true. False means short data,
// lost sync or a failed feed. eof is written for the remux type alone, where it tells the end of
// data from an error.
bool CnPlayer::ReadTS(bool* eof) {
  const bool remux = m_eFileType == vPlayer_Type_TS_Remux;
  if (remux && eof) *eof = false;
  uint8_t* packet = m_pReadBuf.get();
  tag_MPEG_PACKET_DATA pes;
  // The PAT is sought first, as it gives the PID on which the PMT is then awaited. Other packets
  // met on the way are consumed and skipped.
  while (!m_Program.patParsed || !m_Program.pmtParsed) {
    bool pat = !m_Program.patParsed;
    if (!TakeUnit(packet, kTsPacketSize)) {
      dprintf(pat ? "Error - Can't get enough data to parse PAT\n" : "Error - Can't get enough data to parse PMT\n");
      if (remux && eof) *eof = true;
      return false;
    }
    TS_PACKET ts{packet};
    if (!ts.Sync()) {
      dprintf(pat ? "Error - Can't find the sync point (parse PAT)\n" : "Error - Can't find the sync point (parse PMT)\n");
      return false;
    }
    if (ts.Pid() != (pat ? 0u : m_Program.pmtPid)) continue;
    int offset = ts.GetPayloadOffset(&pes, true);
    if (offset < 0) continue;
    dprintf(pat ? "(ReadTS) PAT offset:%d\n" : "(ReadTS) PMT offset:%d\n", offset);
    if (pat) {
      m_Program.ParsePATTable(packet + offset, kTsPacketSize - offset);
    } else {
      m_Program.ParsePMTTable(packet + offset, kTsPacketSize - offset);
    }
  }
  for (;;) {
    if (!TakeUnit(packet, kTsPacketSize)) {
      if (LogDue(&m_uLastShortTsLog)) {
        dprintf("ReadTS() Error - Can't get enough data to send data, getidx:%u, readIdx:%u\n", m_uGetURLIndex.load(),
                m_uReadURLIndex.load());
      }
      if (remux && eof) *eof = true;
      return false;
    }
    TS_PACKET ts{packet};
    if (!ts.Sync()) {
      dprintf("Error - Can't find the sync point (parse payload)\n");
      return false;
    }
    unsigned pid = ts.Pid();
    // PID 0 belongs to the PAT, so a zero here means the program has no such stream.
    bool video = pid == m_Program.videoPid && pid != 0;
    bool audio = pid == m_Program.audioPid && pid != 0;
    if (!video && !audio) continue;
    int offset = ts.GetPayloadOffset(&pes, false);
    bool fed = false;
    // The end of a PES shows only when the next one of the same medium starts. It must be fed
    // here, before its time in m_llVPts or m_llAPts is overwritten by the new one and before new
    // payload is appended.
    if (ts.PayloadStart() && (video ? m_uVSize : m_uASize) > 0) {
      if (!FeedTsPes(video, &fed)) return false;
    }
    if (ts.PayloadStart()) {
      (video ? m_bVOverflow : m_bAOverflow) = false;
    }
    nPlayerURLInfo* record = Record(m_uReadURLIndex);
    if (ts.PayloadStart() && pes.hasPts && record) {
      // Each medium has its own unwrapper, because the 33-bit 90 kHz clock rolls over and the two
      // do not cross at the same packet. 90000 ticks become 10000000 units.
      long long pts = Clock90kTo100ns((video ? m_VClock : m_AClock).Unwrap(pes.clock));
      std::atomic<int64_t>& first = video ? record->m_llFirstVPTS : record->m_llFirstAPTS;
      std::atomic<int64_t>& other = video ? record->m_llFirstAPTS : record->m_llFirstVPTS;
      // Taken once per record and medium; -1 means not seen yet.
      if (first == -1) {
        first = pts;
        if (video) {
          dprintf("(ReadTS) Get the first video PTS:%3.2f sec, m_uReadURLIndex:%d, m_llFirstAPTS:%lld, "
                  "m_llFirstVPTS:%lld\n",
                  pts / 1e7, m_uReadURLIndex.load(), static_cast<long long>(record->m_llFirstAPTS.load()),
                  static_cast<long long>(record->m_llFirstVPTS.load()));
        } else {
          dprintf("(ReadTS) Get the first Audio PTS:%3.2f sec, m_uReadURLIndex:%d, pURLInfo->m_llFirstVPTS:%lld\n",
                  pts / 1e7, m_uReadURLIndex.load(), static_cast<long long>(record->m_llFirstVPTS.load()));
        }
        int64_t v = record->m_llFirstVPTS;
        int64_t a = record->m_llFirstAPTS;
        // The earlier of the two first times, or the one that is known. Video at 900 and audio at
        // 700 give 700.
        m_llTimeStampOffset = (v >= 0 && a >= 0) ? (v < a ? v : a) : (v >= 0 ? v : a);
        dprintf("(ReadTS) update m_llTimeStampOffset by first %s time:%3.2f sec (index:%d)\n", video ? "video" : "audio",
                m_llTimeStampOffset / 1e7, m_uReadURLIndex.load());
        if (other == -1 && !remux) {
          // The segment's times count from its earliest one (a B-frame's
          // decode time comes before the first presentation time), fixed
          // before anything of it is fed.
          const long long own = video && pes.dtsClock >= 0 ? pes.dtsClock : pes.clock;
          const long long ahead = PeekEarliestClock(record);
          m_llSegmentClock = ahead >= 0 && ClockSince(ahead, own) < 0 ? ahead : own;
        }
        // True for whichever medium comes first, so both share one base. A total of 300000000 less
        // a clip of 100000000 puts this segment at 200000000, or 20 seconds.
        if (other == -1) {
          m_llTimeStampBase = record->m_llSumDuration - record->m_llClipDuration;
          dprintf("(ReadTS) update m_llTimeStampBase:%3.2fsec by %s updating, (index:%d) m_llSumDuration:%3.2f:Sec, "
                  "m_llClipDuration:%3.2fsec, pURLInfo->m_llSumDuration:%lld, pURLInfo->m_llClipDuration:%lld\n",
                  m_llTimeStampBase / 1e7, video ? "video" : "audio", m_uReadURLIndex.load(),
                  record->m_llSumDuration / 1e7, record->m_llClipDuration / 1e7,
                  static_cast<long long>(record->m_llSumDuration), static_cast<long long>(record->m_llClipDuration));
        }
      }
      // Outside remuxing the time is the distance from the segment's clock, plus the base, less
      // the seek target. One second into a segment based at 20 s, with a target of 22 s, gives -1
      // s, which FeedTsPes drops.
      if (remux) {
        // Fixed per file before anything of it was fed: one base for both
        // media, and video placed by its decode time.
        (video ? m_llVPts : m_llAPts) = RemuxTime(pes.clock);
        // A PES without a decode time has a negative dtsClock, and its presentation time stands
        // in.
        if (video) m_llVDts = RemuxTime(pes.dtsClock >= 0 ? pes.dtsClock : pes.clock);
      } else {
        (video ? m_llVPts : m_llAPts) =
            Clock90kTo100ns(ClockSince(pes.clock, m_llSegmentClock)) + m_llTimeStampBase - m_llSeekTarget;
      }
    }
    // A packet may carry no payload, or have adaptation data up to its end.
    if (offset >= 0 && offset < static_cast<int>(kTsPacketSize)) {
      uint32_t payload = kTsPacketSize - offset;
      uint32_t& gathered = video ? m_uVSize : m_uASize;
      bool& overflow = video ? m_bVOverflow : m_bAOverflow;
      uint8_t* buffer = video ? m_pVideoBuf.get() : m_pAudioBuf.get();
      // Tested before the copy, so the buffer is never overrun. Setting the gathered size to 0
      // loses the whole PES, and the flag keeps its remaining packets out, so no truncated unit is
      // fed.
      if (!overflow && gathered + payload > kPlayerBufferSize) {
        dprintf("(ReadTS) Error - %s PES exceeds %u bytes, dropped until the next PES start\n",
                video ? "video" : "audio", kPlayerBufferSize);
        overflow = true;
        gathered = 0;
        if (remux) m_bRemuxDropped = true;
      }
      if (!overflow) {
        memcpy(buffer + gathered, packet + offset, payload);
        gathered += payload;
      }
    }
    // Returns only now because the packet that completed the old PES carries the start of the next
    // one, which had to be stored first.
    if (fed) return true;
  }
}

// Feeds the gathered PES of one medium. A dropped PES returns true with fed left false, so ReadTS
// reads on; false is returned when remuxing fails. The gathered size is cleared first, so
// gathering starts afresh whatever happens.
bool CnPlayer::FeedTsPes(bool video, bool* fed) {
  *fed = false;
  if (video) {
    uint32_t size = m_uVSize;
    m_uVSize = 0;
    long long vpts = m_llVPts;
    // A negative time lies before the seek target.
    if (vpts < 0) {
      if (m_eFileType == vPlayer_Type_TS_Remux) m_bRemuxDropped = true;
      dprintf("(ReadTS) warning - Drop negative PTS (video) m_uVSize:%d, (m_llVPts:%3.2f sec, %lld ns) , ref "
              "time:%3.2f sec\n",
              size, vpts / 1e7, vpts, 0.0);
      return true;
    }
    uint32_t start = 0;
    bool wasDropping = m_bDroptoNextI;
    // The key frame that ends a drop becomes time zero. If it stands at 25000000 that value is the
    // extra offset, it is fed at 0, and a picture at 25400000 follows at 400000. Audio subtracts
    // the same offset.
    if (wasDropping) {
      int at = IsIDRinData(m_pVideoBuf.get(), size);
      if (at < 0) {
        dprintf("(ReadTS()) Drop none IDR after seeking\n");
        return true;
      }
      // A four-byte start code keeps its leading zero.
      start = (at > 0 && m_pVideoBuf[at - 1] == 0) ? at - 1 : at;
      dprintf("(ReadTS) Update - m_llExtraPTSOffset:%lld to m_llExtraPTSOffset:%lld, %3.2f sec\n",
              m_llExtraPTSOffset.load(), vpts, vpts / 1e7);
      m_llExtraPTSOffset = vpts;
    }
    vpts -= m_llExtraPTSOffset;
    if (start) memmove(m_pVideoBuf.get(), m_pVideoBuf.get() + start, size - start);
    if (m_eFileType == vPlayer_Type_TS_Remux) {
      // Pictures before the list's first key frame cannot be decoded from
      // the file; the sound around them still goes in.
      if (!m_bRemuxKeyFed && !HasSyncUnit(m_pVideoBuf.get() + start, size - start)) {
        ++m_uRemuxPicturesBeforeKey;
        return true;
      }
      if (!m_bRemuxKeyFed && m_uRemuxPicturesBeforeKey) {
        dprintf("[CnPlayer::Remux] %u picture(s) before the first key frame left out\n", m_uRemuxPicturesBeforeKey);
      }
      m_bRemuxKeyFed = true;
      // The decode time takes the same shift, so its distance from the presentation time is
      // unchanged.
      const long long dts = m_llVDts - m_llExtraPTSOffset;
      if (!m_pM4Gen || !m_pM4Gen->FeedVideoWithDts(m_pVideoBuf.get(), size - start, dts, vpts)) {
        dprintf("[ReadTS] Error - M4GenLive FeedVideo failed, pbuf:%p, size:%u, PTS:%lld\n",
                static_cast<void*>(m_pVideoBuf.get()), size - start, vpts);
        return false;
      }
      // Recorded after the generator has accepted the picture, so a failed feed leaves no entry.
      m_RemuxTimeLine.FedVideo(dts, vpts);
      m_bDataFed = true;
    } else {
      // About 88 ms in 100 ns units; a longer gap is logged and nothing more.
      if (vpts - m_llLastFedVPts >= 880001) {
        dprintf("(ReadTS) - Find video gap, Send data to video decoder m_uVSize:%d, m_llVPts:%3.2f sec, ref "
                "time:%3.2f sec diff:%lld\n",
                size, vpts / 1e7, 0.0, vpts - m_llLastFedVPts);
      }
      FeedVideo(size - start, vpts);
    }
    m_llLastFedVPts = vpts;
    // Cleared after the feed. A key frame that could not be written leaves the player waiting for
    // another one.
    if (wasDropping) {
      m_bDroptoNextI = false;
      dprintf("(ReadTS()) find IDR, stop dropping, PTS:%3.2f sec, m_llVPts:%lld, iOffset:%d\n", vpts / 1e7, vpts,
              static_cast<int>(start));
    }
    // The exchange reads and clears the flag in one step, so one seek gives one notification.
    if (m_bNotifyAfterSeek.exchange(false)) {
      Notify(vPlayer_Notify_Buffering, 0, 0, nullptr);
      dprintf("[CnPlayer] callback, notify UI for stop buffering\n");
      dprintf("[CnPlayer] Notify UI, a & v are both ready for play after seeking, m_llVPts:%3.2f\n", vpts / 1e7);
    }
    *fed = true;
    return true;
  }
  uint32_t size = m_uASize;
  m_uASize = 0;
  long long apts = m_llAPts - m_llExtraPTSOffset;
  // Until video finds its key frame the extra offset is not settled, so audio cannot be placed and
  // is dropped along with negative times.
  if (apts < 0 || m_bDroptoNextI) {
    if (m_eFileType == vPlayer_Type_TS_Remux) m_bRemuxDropped = true;
    dprintf("(ReadTS) warning - Drop negative PTS (audio) m_uASize:%d, (m_llAPts:%3.2f sec, %lld ns) "
            "(m_bDroptoNextI:%d)\n",
            size, apts / 1e7, apts, m_bDroptoNextI.load());
    return true;
  }
  if (m_eFileType == vPlayer_Type_TS_Remux) {
    if (!FeedRemuxAudio(size, apts)) return false;
    m_bDataFed = true;
  } else {
    if (apts - m_llLastFedAPts >= 420001) {
      dprintf("(ReadTS) - Send audio data to decoder m_uASize:%d, m_llAPts:%3.2f sec, ref time:%3.2f sec diff:%lld\n",
              size, apts / 1e7, 0.0, apts - m_llLastFedAPts);
    }
    // A PES may carry several frames; the decoder takes one at a time.
    ForEachAdtsFrame(m_pAudioBuf.get(), size, apts, [this](uint8_t* frame, uint32_t length, long long time) {
      if (m_pIWiShow) m_pIWiShow->FeedAudioData(frame, length, time);
      return true;
    });
    m_bDataFed = true;
  }
  m_llLastFedAPts = apts;
  *fed = true;
  return true;
}

// Opens a session in m_pRtmp. The pointer stays set even if a later step fails, and a new call is
// refused until it is null again.
bool CnPlayer::InitRTMP() {
  dprintf("[CnPlayer] InitRTMP in (0x%x, 0x%x)\n", 0u, 0u);
  if (m_pRtmp) {
    dprintf("[CnPlayer] Error! InitRTMP is called while there is another session in used\n");
    return false;
  }
  if (m_RtmpUrl.empty()) {
    dprintf("[CnPlayer] Error! InitRTMP is called but no URL is given.\n");
    return false;
  }
  bool ok = false;
  m_pRtmp = RTMP_Alloc();
  if (!m_pRtmp) {
    dprintf("[CnPlayer] InitRTMP Error! RTMP_Alloc failed!\n");
    return false;
  }
  RTMP_Init(m_pRtmp);
  std::vector<char> url(m_RtmpUrl.begin(), m_RtmpUrl.end());
  url.push_back(0);
  int result = RTMP_SetupURL(m_pRtmp, url.data());
  // These librtmp calls return 0 on failure, and each step runs only if the one before it
  // succeeded.
  if (!result) {
    dprintf("[CnPlayer] InitRTMP Error! RTMP_SetupURL failed! nRet:%d\n", result);
  } else if (!(result = RTMP_Connect(m_pRtmp, nullptr))) {
    dprintf("[CnPlayer] InitRTMP Error! RTMP_Connect failed! nRet:%d\n", result);
  } else if (!(result = RTMP_ConnectStream(m_pRtmp, 0))) {
    dprintf("[CnPlayer] InitRTMP! RTMP_ConnectStream failed! nRet:%d\n", result);
  } else {
    ok = true;
  }
  dprintf("[CnPlayer] InitRTMP done %s.\n", ok ? "correctly" : "with error");
  return ok;
}

// Feeds what one RTMP_Read returns. The decoder stream is started on the first call, before there
// is data to feed.
bool CnPlayer::ReadRTMP() {
  if (!m_pRtmp || !m_pIWiShow) return false;
  if (!m_bStreaming) StartWiShowStream();
  int size = RTMP_Read(m_pRtmp, reinterpret_cast<char*>(m_pReadBuf.get()), static_cast<int>(kPlayerBufferSize));
  if (size <= 0) {
    dprintf("[CnPlayer] ReadRTMP got zero data\n");
    return false;
  }
  // The duration comes in seconds, so 120 s asks for a buffer of 125000 ms, five seconds more than
  // the stream. The cap keeps a very long duration within an int.
  double duration = RTMP_GetDuration(m_pRtmp) * 1000 + 5000;
  RTMP_SetBufferMS(m_pRtmp, duration > 2e9 ? 2000000000 : static_cast<int>(duration));
  RTMP_UpdateBufferMS(m_pRtmp);
  const uint8_t* data = m_pReadBuf.get();
  uint32_t readSize = static_cast<uint32_t>(size);
  // The first read of a session is the FLV file header and the first tags
  // (the codec headers among them): its tags are taken one by one.
  if (readSize > 13 && data[0] == 'F' && data[1] == 'L' && data[2] == 'V') {
    // Nine bytes of file header and the four-byte size that precedes the first tag.
    uint32_t at = 13;
    // A tag cut off by the end of the read is left out. After a tag of 111 bytes at 13 the next is
    // at 128, past the four-byte size field. The check at the end of the loop keeps the unsigned
    // subtraction above from wrapping.
    while (readSize - at > 11) {
      uint32_t tagSize = 11 + ((data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]);
      if (tagSize > readSize - at) break;
      HandleRtmpTag(data + at, tagSize);
      at += tagSize + 4;
      if (at > readSize) break;
    }
    return true;
  }
  // Later reads are handled as one tag each.
  HandleRtmpTag(data, readSize);
  return true;
}

// Converts and feeds one tag, header included. Times are not taken from the time stamps: m_llAPts
// and m_llVPts advance by exact frame durations, and the stamps serve to recognise the step.
void CnPlayer::HandleRtmpTag(const uint8_t* data, uint32_t readSize) {
  int size = static_cast<int>(readSize);
  if (readSize <= 11) {
    dprintf("[CnPlayer] Warning - got small RTMP packet (%d)\n", size);
    return;
  }
  uint8_t type = data[0];
  uint32_t dataSize = (data[1] << 16) | (data[2] << 8) | data[3];
  uint32_t timeStamp = (data[4] << 16) | (data[5] << 8) | data[6];
  // The tag's data must lie within what was read after its 11-byte header.
  const bool fits = dataSize <= readSize - 11;
  if (type == kFlvTagAudio) {
    if (!fits || dataSize < 2) {
      printf("Error: audio wrong size: %d vs %d\n", dataSize, readSize);
      fflush(stdout);
      return;
    }
    AudioTag tag;
    ReadAudioTag(data + 11, dataSize, &tag);
    // Four bytes are two of tag header and two of AAC configuration. Frames that come before a
    // sample rate is known are refused below.
    if (tag.soundFormat == 10 && tag.aacPacketType == 0 && dataSize >= 4) {
      m_uAudioSampleRate = AacSampleRate(tag.freqIndex);
      m_uAudioChannels = tag.channelConfig;
      dprintf("uAudioObjectType: %d, uSoundRate: %d, %d bits, %d channels, freq: %d\n", tag.objectType, tag.soundRate,
              tag.sampleSize ? 16 : 8, tag.channels + 1, m_uAudioSampleRate);
      return;
    }
    if (tag.soundFormat != 10 || tag.aacPacketType != 1 || m_uAudioSampleRate == 0) {
      dprintf("unknown audio format 0x%X %d\n", data[11], tag.aacPacketType);
      return;
    }
    uint32_t raw = dataSize - 2;
    if (!WriteAdtsHeader(m_pAudioBuf.get(), m_uAudioSampleRate, m_uAudioChannels, raw)) {
      dprintf("CMFTWRapper ERROR: unsupported AAC raw to ADTS frequence: %d\n", m_uAudioSampleRate);
    }
    // 13 is the 11-byte tag header plus the two audio bytes.
    memcpy(m_pAudioBuf.get() + kAdtsHeaderSize, data + 13, raw);
    // An AAC frame is 1024 samples, or 10240000000 / rate in 100 ns units: 213333 at 48000 Hz and
    // 232199 at 44100 Hz. Both last between 20 and 24 ms. The first frame adds nothing, and a
    // stamp lower than the last is taken as a wrap and adds one frame.
    if (m_uPrevATime != 0xFFFFFFFFu) {
      uint32_t step = timeStamp - m_uPrevATime;
      if (timeStamp < m_uPrevATime) {
        dprintf("[CnPlayer] Audio PTS wrapped %d -> %d\n", m_uPrevATime, timeStamp);
        m_llAPts += 10240000000LL / m_uAudioSampleRate;
      } else if (step >= 20 && step <= 24) {
        m_llAPts += 10240000000LL / m_uAudioSampleRate;
      } else {
        dprintf("[CnPlayer] Warning - undefined audio duration: %d ms\n", step);
      }
    }
    m_uPrevATime = timeStamp;
    dprintf("audio uReadSize: %d, uASize: %d, pts: %lld\n", size, raw + kAdtsHeaderSize, m_llAPts.load());
    FeedAudio(raw + kAdtsHeaderSize, m_llAPts);
  } else if (type == kFlvTagVideo) {
    if (!fits || dataSize < 5) {
      dprintf("[CnPlayer] Error: video wrong size: %d vs %d\n", dataSize, readSize);
      return;
    }
    // Parsing stops at the tag's own end, so bytes read beyond it are not taken for NAL units.
    uint32_t end = 11 + dataSize;
    uint32_t length = 0;
    int units = 0;
    if (data[12] == 1) {
      bool overflow = false;
      // Units begin at 16, after 11 header and 5 video bytes. 21 bytes is the least that holds a
      // four-byte length and one byte of data.
      if (readSize > 20) length = NalUnitsToAnnexB(data, end, 16, m_pVideoBuf.get(), kPlayerBufferSize, &units, &overflow);
    } else if (data[12] == 0) {
      AvcConfigInfo config;
      length = ConfigToAnnexB(data, end, 16, m_pVideoBuf.get(), kPlayerBufferSize, &config);
      if (!config.spsFits) dprintf("error wrong sps size: %d %d\n", config.spsLength, dataSize);
      else if (!config.ppsFits) dprintf("error wrong pps size: %d %d\n", config.ppsLength, dataSize);
      units = config.spsFits + config.ppsFits;
    }
    // Whole milliseconds lose the fraction of a frame, so a recognised step adds the exact
    // duration: 41 or 42 ms adds 416666 units, 32 to 34 ms adds 333333. A stamp lower than the
    // last is taken as a wrap and counts as one 416666 frame.
    if (m_uPrevVTime != 0xFFFFFFFFu) {
      uint32_t step = timeStamp - m_uPrevVTime;
      if (timeStamp < m_uPrevVTime) {
        dprintf("[CnPlayer] Video PTS wrapped %d -> %d\n", m_uPrevVTime, timeStamp);
        m_llVPts += 416666;
      } else if (step == 41 || step == 42) {
        m_llVPts += 416666;
      } else if (step >= 32 && step <= 34) {
        m_llVPts += 333333;
      } else if (step == 66 || step == 67) {
        m_llVPts += 666666;
      } else if (step == 100) {
        m_llVPts += 999999;
      } else {
        dprintf("[CnPlayer] Warning - undefined video duration: %d ms\n", step);
      }
    }
    m_uPrevVTime = timeStamp;
    dprintf("video uReadSize: %d, pos: %d, uVSize: %d, %d start codes. pts: %lld\n", size, 16, length, units,
            m_llVPts.load());
    // An empty conversion feeds nothing, though its time stamp has already been taken into
    // account.
    if (length) FeedVideo(length, m_llVPts);
  } else {
    dprintf("unknown buffer type 0x%x\n", type);
  }
}

}  // namespace zorvik
