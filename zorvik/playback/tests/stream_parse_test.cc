// The network player's parsers: FLV conversions, MPEG-2 TS helpers, the
// HTTP request and response header.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/playback/flv_tags.h"
#include "zorvik/playback/http_stream.h"
#include "zorvik/playback/ts_demux.h"

namespace zorvik {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FlvTags, RawAacAt44100BecomesAdtsFrameOf305Bytes) {
  uint8_t header[kAdtsHeaderSize];
  // AudioSpecificConfig of AAC LC, 44100 Hz, stereo: 0x12 0x10.
  AudioTag config;
  // 0xAF marks AAC and the 0x00 after it a configuration instead of sound. The last two bytes read
  // in bits as 00010 0100 0010 000: object type 2, frequency index 4, channel configuration 2.
  const uint8_t tag[] = {0xAF, 0x00, 0x12, 0x10};
  ASSERT_TRUE(ReadAudioTag(tag, sizeof(tag), &config));
  EXPECT_EQ(2, config.objectType);
  EXPECT_EQ(44100u, AacSampleRate(config.freqIndex));
  EXPECT_EQ(2, config.channelConfig);
  // Data size 300: 298 raw bytes behind the two-byte AAC header.
  EXPECT_TRUE(WriteAdtsHeader(header, 44100, config.channelConfig, 298));
  EXPECT_EQ(0xFF, header[0]);
  // The lowest bit set means that no checksum follows, which keeps the header at seven bytes.
  EXPECT_EQ(0xF9, header[1]);
  // In bits 01 0100 0 0: object type less one, frequency index 4, a private bit, and the top bit
  // of the channel configuration.
  EXPECT_EQ(0x50, header[2]);
  // The 13-bit frame length lies across three bytes as 2, 8 and 3 bits, and it counts the header:
  // 7 + 298 = 305.
  unsigned length = ((header[3] & 3u) << 11) | (header[4] << 3) | (header[5] >> 5);
  EXPECT_EQ(305u, length);
  // The low two bits of channel configuration 2 are 10, at the top of this byte.
  EXPECT_EQ(0x80, header[3] & 0xC0);
}

TEST(FlvTags, AdtsCarriesTheStreamsChannelConfiguration) {
  uint8_t header[kAdtsHeaderSize];
  EXPECT_TRUE(WriteAdtsHeader(header, 48000, 1, 10));
  // 01 0011 0 0 in bits: the same profile with frequency index 3, which is 48000 Hz.
  EXPECT_EQ(0x4C, header[2]);
  EXPECT_EQ(1, header[3] >> 6);
  // Other rates are written as 48000 and reported.
  EXPECT_FALSE(WriteAdtsHeader(header, 32000, 2, 10));
  EXPECT_EQ(0x4C, header[2]);
}

// Builds an AVC decoder configuration record with one SPS and one PPS. The prefix stands for the
// tag headers before it and is filled with 0xAA, so that reading from a wrong offset does not look
// like a record.
Bytes AvcRecord(size_t prefix, const Bytes& sps, const Bytes& pps) {
  Bytes out(prefix, 0xAA);
  // The low two bits of 0xFF mean four-byte unit lengths, and the low five bits of 0xE1 mean one
  // SPS. Its size follows, high byte first.
  Bytes head = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, static_cast<uint8_t>(sps.size() >> 8),
                static_cast<uint8_t>(sps.size())};
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), sps.begin(), sps.end());
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(pps.size() >> 8));
  out.push_back(static_cast<uint8_t>(pps.size()));
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

TEST(FlvTags, RtmpSequenceHeaderWithSps25AndPps4Gives37Bytes) {
  Bytes sps(25, 0x67);
  Bytes pps(4, 0x68);
  // 11 bytes of tag header and 5 of video tag before the record.
  Bytes tag = AvcRecord(16, sps, pps);
  uint8_t out[64];
  AvcConfigInfo info;
  // Each set gets a four-byte start code: 4 + 25 + 4 + 4 = 37.
  ASSERT_EQ(37u, ConfigToAnnexB(tag.data(), static_cast<uint32_t>(tag.size()), 16, out, sizeof(out), &info));
  const uint8_t code[] = {0, 0, 0, 1};
  EXPECT_EQ(0, memcmp(out, code, 4));
  EXPECT_EQ(0, memcmp(out + 4, sps.data(), 25));
  EXPECT_EQ(0, memcmp(out + 29, code, 4));
  EXPECT_EQ(0, memcmp(out + 33, pps.data(), 4));
}

TEST(FlvTags, ConfigThatDoesNotFitKeepsWhatFits) {
  Bytes sps(25, 0x67);
  Bytes pps(4, 0x68);
  Bytes tag = AvcRecord(5, sps, pps);
  uint8_t out[64];
  AvcConfigInfo info;
  // PPS cut short: only the SPS.
  EXPECT_EQ(29u, ConfigToAnnexB(tag.data(), static_cast<uint32_t>(tag.size() - 1), 5, out, sizeof(out), &info));
  // The size passed above is one byte short, so three of the four PPS bytes are there. The PPS is
  // left out whole, and 4 + 25 = 29 bytes remain.
  EXPECT_TRUE(info.spsFits);
  EXPECT_FALSE(info.ppsFits);
  // SPS cut short: nothing.
  EXPECT_EQ(0u, ConfigToAnnexB(tag.data(), 5 + 8 + 10, 5, out, sizeof(out), &info));
  // The data given ended inside the SPS: 5 bytes of prefix, 8 up to the end of the SPS size, and
  // 10 of the 25 SPS bytes.
  EXPECT_FALSE(info.spsFits);
}

TEST(FlvTags, NalUnitsWalkStopsAtALengthPastTheData) {
  // The five bytes before the units: key frame and AVC, packet type 1 for units, and three bytes
  // of composition time. The walk is told to start at 5.
  Bytes tag = {0x17, 0x01, 0, 0, 0};
  Bytes unit1 = {0x65, 1, 2, 3, 4, 5};
  Bytes unit2 = {0x41, 9};
  for (const Bytes* u : {&unit1, &unit2}) {
    tag.push_back(0), tag.push_back(0), tag.push_back(0), tag.push_back(static_cast<uint8_t>(u->size()));
    tag.insert(tag.end(), u->begin(), u->end());
  }
  // A third length that claims more than is there.
  Bytes tail = {0, 0, 1, 0, 0x41, 7, 7};
  // The third length reads 0x100, 256 bytes, while three are left.
  tag.insert(tag.end(), tail.begin(), tail.end());
  uint8_t out[64];
  int units = 0;
  bool overflow = false;
  uint32_t n = NalUnitsToAnnexB(tag.data(), static_cast<uint32_t>(tag.size()), 5, out, sizeof(out), &units, &overflow);
  EXPECT_EQ(2, units);
  // Both whole units are kept, each behind a start code, and the broken third one is not reported
  // as an overflow.
  EXPECT_EQ(4u + 6 + 4 + 2, n);
  EXPECT_FALSE(overflow);
  // An access unit larger than the buffer is dropped whole.
  n = NalUnitsToAnnexB(tag.data(), static_cast<uint32_t>(tag.size()), 5, out, 12, &units, &overflow);
  // Twelve bytes would hold the first unit with its start code (10) but not both (16). Returning 0
  // keeps half a picture from reaching the decoder.
  EXPECT_EQ(0u, n);
  EXPECT_TRUE(overflow);
}

TEST(FlvTags, TagHeaderFields) {
  // Four bytes with the previous tag's size, then the 11-byte tag header. The data size is
  // 0x00012C, which is 300.
  const uint8_t unit[15] = {0, 0, 0, 0x20, 9, 0x00, 0x01, 0x2C, 0x12, 0x34, 0x56, 0x01, 0, 0, 0};
  FLVTagInfo info;
  ReadFLVTag(unit, &info);
  EXPECT_EQ(0x20u, info.prevTagSize);
  EXPECT_EQ(9, info.type);
  EXPECT_EQ(300u, info.dataSize);
  // The time's low three bytes, 12 34 56, come first in the tag, and the byte after them holds the
  // top eight bits.
  EXPECT_EQ(0x01123456u, info.timeStamp);
}

TEST(FlvTags, SpsChangeIsSeenOnlyWhenTheSpsDiffers) {
  SpsChangeDetector detector;
  Bytes au1 = {0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 0, 1, 0x68, 5, 0, 0, 1, 0x65, 9, 9};
  Bytes au2 = au1;
  // Index 6 is the third byte of the SPS unit, behind the four-byte start code, 0x67 and 1.
  au2[6] = 7;
  // The first SPS has nothing to differ from, so it is remembered and not reported.
  EXPECT_FALSE(detector.ScanH264SPSChange(au1.data(), static_cast<uint32_t>(au1.size())));
  EXPECT_FALSE(detector.ScanH264SPSChange(au1.data(), static_cast<uint32_t>(au1.size())));
  EXPECT_TRUE(detector.ScanH264SPSChange(au2.data(), static_cast<uint32_t>(au2.size())));
  // Nine bytes end one zero into the next start code, so the end of the SPS cannot be seen.
  EXPECT_FALSE(detector.ScanH264SPSChange(au2.data(), 9));
}

// PES header with a PTS of `clock` (90 kHz).
Bytes PesHeader(long long clock, uint8_t streamId = 0xE0) {
  // Nine fixed bytes and five of PTS make 14. The packet length is 0, the flags announce a PTS
  // alone, and the last byte is the length of the optional fields.
  Bytes pes = {0, 0, 1, streamId, 0, 0, 0x80, 0x80, 5};
  // The 33 bits go out as 3, 15 and 15, each group followed by a marker bit of 1 that a parser can
  // check.
  pes.push_back(static_cast<uint8_t>(0x21 | ((clock >> 29) & 0x0E)));
  pes.push_back(static_cast<uint8_t>(clock >> 22));
  pes.push_back(static_cast<uint8_t>(0x01 | ((clock >> 14) & 0xFE)));
  pes.push_back(static_cast<uint8_t>(clock >> 7));
  pes.push_back(static_cast<uint8_t>(0x01 | ((clock << 1) & 0xFE)));
  return pes;
}

TEST(TsDemux, PesPtsOf90000IsOneSecond) {
  Bytes pes = PesHeader(90000);
  tag_MPEG_PACKET_DATA data;
  ASSERT_TRUE(ParseMPEG2PacketHeader(pes.data(), static_cast<uint32_t>(pes.size()), &data));
  // Times are in units of 100 ns, so a clock is multiplied by 1000 / 9: 90000 gives 10000000.
  EXPECT_EQ(10000000, data.pts);
  EXPECT_EQ(14, data.headerLength);
  EXPECT_EQ(0u, data.packetLength);
  // The largest 33-bit clock converts exactly in integers.
  pes = PesHeader((1LL << 33) - 1);
  ASSERT_TRUE(ParseMPEG2PacketHeader(pes.data(), static_cast<uint32_t>(pes.size()), &data));
  EXPECT_EQ(((1LL << 33) - 1) * 1000 / 9, data.pts);
  // A broken marker bit: no PTS.
  pes = PesHeader(90000);
  // Byte 13 is the last of the PTS, and its lowest bit is the third marker.
  pes[13] &= 0xFE;
  EXPECT_EQ(-1, MPEG2PacketPTS(pes.data(), static_cast<uint32_t>(pes.size())));
}

TEST(TsDemux, ClockWrapIsUnwrapped) {
  ClockUnwrapper unwrap;
  // 900 ticks before the 33-bit clock starts again at 0. The small values after it must come out
  // one full round higher, so that time keeps growing.
  long long top = (1LL << 33) - 900;
  EXPECT_EQ(top, unwrap.Unwrap(top));
  EXPECT_EQ((1LL << 33) + 2700, unwrap.Unwrap(2700));
  EXPECT_EQ((1LL << 33) + 6300, unwrap.Unwrap(6300));
}

TEST(TsDemux, PayloadOffsets) {
  // 0x40 is the payload start flag with PID 0, and 0x10 says payload without an adaptation field.
  uint8_t packet[188] = {0x47, 0x40, 0x00, 0x10, 0x00};
  tag_MPEG_PACKET_DATA data;
  TS_PACKET ts{packet};
  // Payload only, PSI: pointer field 0 → 5.
  EXPECT_EQ(5, ts.GetPayloadOffset(&data, true));
  // Adaptation field of 7 bytes then payload, PSI pointer 2.
  packet[3] = 0x30;
  packet[4] = 7;
  packet[12] = 2;
  // Four header bytes, the length byte, 7 of adaptation field, the pointer byte at 12 and the 2
  // bytes it skips: 15.
  EXPECT_EQ(7 + 2 + 6, ts.GetPayloadOffset(&data, true));
  // Adaptation only: none.
  packet[3] = 0x20;
  EXPECT_EQ(-1, ts.GetPayloadOffset(&data, false));
  // An adaptation field that runs past the packet.
  packet[3] = 0x30;
  packet[4] = 183;
  // 4 + 1 + 183 is 188, so not one payload byte is left.
  EXPECT_EQ(-1, ts.GetPayloadOffset(&data, false));
  // Transport error bit.
  packet[1] = 0xC0;
  EXPECT_EQ(-1, ts.GetPayloadOffset(&data, false));
  // A PES start: the PES header is skipped.
  packet[1] = 0x41;
  packet[3] = 0x10;
  Bytes pes = PesHeader(90000);
  memcpy(packet + 4, pes.data(), pes.size());
  // The start flag is set and the call does not ask for PSI, so the bytes at 4 are read as a PES
  // header and its PTS is stored as well.
  EXPECT_EQ(4 + 14, ts.GetPayloadOffset(&data, false));
  EXPECT_EQ(10000000, data.pts);
}

// Builds a program map section of 12 fixed bytes, five for each stream and four at the end.
Bytes PmtSection(const std::vector<std::pair<uint8_t, uint16_t>>& streams) {
  Bytes s = {0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00};
  for (auto& [type, pid] : streams) {
    Bytes e = {type, static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid), 0xF0, 0x00};
    s.insert(s.end(), e.begin(), e.end());
  }
  // Filler where the checksum belongs; the parser is expected to accept the section with it.
  s.insert(s.end(), 4, 0xCC);
  // The section length leaves out the first three bytes. With two streams that is 12 + 10 + 4 - 3
  // = 23. One byte is written, so the list of streams must stay short.
  s[2] = static_cast<uint8_t>(s.size() - 3);
  return s;
}

TEST(TsDemux, ProgramTables) {
  // Stream type 27 is H.264, 15 is AAC in ADTS and 3 is MPEG audio. A PID of 0 means no such
  // stream. The last case has the video listed last and a second audio stream that must not
  // replace the AAC one.
  struct Case {
    std::vector<std::pair<uint8_t, uint16_t>> streams;
    unsigned video, audio;
  } cases[] = {
      {{{27, 0x100}, {15, 0x101}}, 0x100, 0x101},
      {{{27, 0x100}}, 0x100, 0},
      {{{15, 0x101}, {3, 0x102}, {27, 0x103}}, 0x103, 0x101},
  };
  for (const Case& c : cases) {
    TsProgram program;
    Bytes pmt = PmtSection(c.streams);
    ASSERT_TRUE(program.ParsePMTTable(pmt.data(), static_cast<uint32_t>(pmt.size())));
    EXPECT_EQ(c.video, program.videoPid);
    EXPECT_EQ(c.audio, program.audioPid);
  }
  // The length 0x0D is 16 less the first three bytes. The entry maps program 1 to 0xF000, whose
  // low 13 bits are 0x1000.
  const uint8_t pat[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 1, 2, 3, 4};
  TsProgram program;
  ASSERT_TRUE(program.ParsePATTable(pat, sizeof(pat)));
  EXPECT_TRUE(program.patParsed);
  EXPECT_EQ(1u, program.programNum);
  EXPECT_EQ(0x1000u, program.pmtPid);
  // A section length of 3 leaves no room for the fixed fields and a program entry, though the
  // buffer itself is long enough.
  const uint8_t shortSection[] = {0x00, 0xB0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(program.ParsePATTable(shortSection, sizeof(shortSection)));
  // Both lengths lead past the 12 bytes: the section length 0x20 and the program info length
  // 0xC00.
  uint8_t badInfo[12] = {0x02, 0xB0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0};
  EXPECT_FALSE(program.ParsePMTTable(badInfo, sizeof(badInfo)));
}

TEST(TsDemux, IdrOrSpsOffset) {
  const uint8_t slice[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x65};
  // The four-byte start code of the SPS begins at 6, but the offset is that of its last three
  // bytes, 0 0 1. The unit of type 9 before it does not count.
  EXPECT_EQ(7, IsIDRinData(slice, sizeof(slice)));
  const uint8_t none[] = {0, 0, 1, 0x41, 0, 0, 1, 0x01};
  EXPECT_EQ(-1, IsIDRinData(none, sizeof(none)));
}

TEST(HttpStream, RequestRefusals) {
  // Hosts and paths are std::string so that a zero byte can be part of one. Spaces, line breaks
  // and zeros are refused, as they would change the request, while bytes above ASCII are
  // percent-encoded.
  struct Case {
    std::string host, path;
    bool ok;
    std::string request;
  } cases[] = {
      {"media-host", "/live/a.flv", true, "GET /live/a.flv HTTP/1.0\r\nHost: media-host\r\n\r\n"},
      {"media-host", "/a.flv\r\nX-Injected: 1", false, ""},
      {"media-host", "/a b.flv", false, ""},
      {"media-host", std::string("/a\0b", 4), false, ""},
      {"media\r\nX: 1", "/a.flv", false, ""},
      {"media host", "/a.flv", false, ""},
      {"", "/a.flv", false, ""},
      {"h", "/caf\xC3\xA9.flv", true, "GET /caf%C3%A9.flv HTTP/1.0\r\nHost: h\r\n\r\n"},
      {"h", "/" + std::string(2100, 'a'), false, ""},
  };
  for (const Case& c : cases) {
    char out[kHttpRequestBufferSize];
    size_t length = 0;
    EXPECT_EQ(c.ok, BuildStreamRequest(c.host, c.path, out, sizeof(out), &length)) << c.path;
    if (c.ok) {
      EXPECT_EQ(c.request, std::string(out, length));
    }
  }
}

TEST(HttpStream, HeaderSplitAcrossChunksStartsTheBodyAtTheRightByte) {
  HttpHeaderReader reader;
  // The cut falls inside the closing blank line, so the reader has to remember across two calls
  // how much of the ending it saw.
  std::string first = "HTTP/1.0 200 OK\r\nContent-Length: 1880\r\n\r";
  std::string second = "\nBODY";
  uint32_t offset = 99;
  EXPECT_EQ(HttpHeaderReader::kNeedMore,
            reader.Feed(reinterpret_cast<const uint8_t*>(first.data()), static_cast<uint32_t>(first.size()), &offset));
  EXPECT_EQ(HttpHeaderReader::kBody,
            reader.Feed(reinterpret_cast<const uint8_t*>(second.data()), static_cast<uint32_t>(second.size()), &offset));
  // The offset counts within the chunk just fed, not from the header's start: the line feed is
  // byte 0 and the body begins at 1.
  EXPECT_EQ(1u, offset);
  EXPECT_EQ(1880, reader.contentLength());
}

TEST(HttpStream, StatusAndContentLength) {
  // A length of -1 means none is known: the field is absent, or it has 11 digits, while 10 digits
  // still pass. The length is read for a refused status as well. "2000" must not pass for 200.
  struct Case {
    std::string header;
    HttpHeaderReader::Result result;
    long long length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", HttpHeaderReader::kBody, -1},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 12\r\n\r\n", HttpHeaderReader::kRefused, 12},
      {"HTTP/1.0 302 Found\r\n\r\n", HttpHeaderReader::kRefused, -1},
      {"ICY 200 OK\r\n\r\n", HttpHeaderReader::kRefused, -1},
      {"HTTP/1.0 2000 OK\r\n\r\n", HttpHeaderReader::kRefused, -1},
      {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", HttpHeaderReader::kBody, -1},
      {"HTTP/1.0 200 OK\r\nContent-Length: 9999999999\r\n\r\n", HttpHeaderReader::kBody, 9999999999LL},
  };
  for (const Case& c : cases) {
    HttpHeaderReader reader;
    uint32_t offset = 0;
    EXPECT_EQ(c.result, reader.Feed(reinterpret_cast<const uint8_t*>(c.header.data()),
                                    static_cast<uint32_t>(c.header.size()), &offset))
        << c.header;
    EXPECT_EQ(c.length, reader.contentLength()) << c.header;
    // A refused header is also consumed to its end, just like an accepted one.
    EXPECT_EQ(c.header.size(), offset);
  }
}

TEST(HttpStream, HeaderLongerThanTheBufferNeverCompletes) {
  HttpHeaderReader reader;
  std::string big = "HTTP/1.0 200 OK\r\nX: " + std::string(3000, 'a') + "\r\n\r\nBODY";
  uint32_t offset = 0;
  EXPECT_EQ(HttpHeaderReader::kNeedMore,
            reader.Feed(reinterpret_cast<const uint8_t*>(big.data()), static_cast<uint32_t>(big.size()), &offset));
  // The reader stops gathering at its buffer's size, so the blank line behind the 3000 letters is
  // not seen and no body is handed out.
  EXPECT_EQ(kHttpHeaderBufferSize, reader.gathered());
}

TEST(HttpStream, WideToUtf8AndQueryMasking) {
  EXPECT_EQ("caf\xC3\xA9/\xF0\x9F\x8E\xA5", WideToUtf8(L"caf\u00E9/\U0001F3A5"));
  // A query can carry a token, so the text for the log replaces everything after the question
  // mark.
  EXPECT_EQ("/live/a.flv?...", PathForLog("/live/a.flv?token=secret"));
  EXPECT_EQ("/live/a.flv", PathForLog("/live/a.flv"));
}

TEST(HttpRedirect, LocationOfARedirectAndWhereItLeads) {
  HttpHeaderReader reader;
  // The field name is in lower case and the value has spaces on both sides; the address must come
  // out trimmed.
  const std::string header = "HTTP/1.0 302 Found\r\nlocation:  http://127.0.0.1:8081/seg1.ts \r\n\r\n";
  uint32_t offset = 0;
  // The reader accepts no redirect by itself: it refuses it like an error and leaves status and
  // location for the caller to follow.
  EXPECT_EQ(HttpHeaderReader::kRefused,
            reader.Feed(reinterpret_cast<const uint8_t*>(header.data()), static_cast<uint32_t>(header.size()), &offset));
  EXPECT_EQ(302, reader.status());
  EXPECT_EQ("http://127.0.0.1:8081/seg1.ts", reader.location());

  struct Case {
    const char* location;
    bool ok;
    const char* host;
    uint32_t port;
    const char* path;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8081/seg1.ts", true, "127.0.0.1", 8081, "/seg1.ts"},
      {"http://media.example/a/b.ts?x=1", true, "media.example", 80, "/a/b.ts?x=1"},
      {"https://media.example/b.ts", true, "media.example", 443, "/b.ts"},
      {"http://media.example", true, "media.example", 80, "/"},
      {"/other.ts", true, "old", 9, "/other.ts"},
      {"https://media.example:8443/b.ts", false, "", 0, ""},
      {"ftp://media.example/b.ts", false, "", 0, ""},
      {"seg1.ts", false, "", 0, ""},
      {"", false, "", 0, ""},
      {"http://:80/x", false, "", 0, ""},
      {"http://h:99999/x", false, "", 0, ""},
      {"http://h:8x/x", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // Host and port go in as those of the current server. A location that is just a path keeps
    // them, which gives "old" and 9 for "/other.ts"; a full address replaces both, with port 80 or
    // 443 when it names none.
    std::string host = "old";
    uint32_t port = 9;
    std::string path;
    ASSERT_EQ(c.ok, SplitLocation(c.location, &host, &port, &path));
    // After a refusal the three outputs are not checked, so nothing may be relied on in them.
    if (!c.ok) continue;
    EXPECT_EQ(c.host, host);
    EXPECT_EQ(c.port, port);
    EXPECT_EQ(c.path, path);
  }
}

}  // namespace
}  // namespace zorvik
