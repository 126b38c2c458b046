// RTP the relay test peer sends to the engine: 10 ms Opus packets of a tone
// written as a file of length-prefixed packets (the peer's rtp_file and
// rtp_paced commands).
#ifndef VXRTC_API_TESTS_CONDUCTOR_RTP_FILES_H_
#define VXRTC_API_TESTS_CONDUCTOR_RTP_FILES_H_

#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"

namespace vxrtc {
namespace test {

// `count` 10 ms mono Opus packets of a 300 Hz tone.
inline std::vector<std::vector<uint8_t>> OpusTonePackets(int count) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int16_t> pcm(480);
    for (int p = 0; encoder != nullptr && p < count; ++p) {
        for (int i = 0; i < 480; ++i) {
            pcm[i] = static_cast<int16_t>(6000 * std::sin((p * 480 + i) * 2 * M_PI * 300 / 48000));
        }
        std::vector<uint8_t> packet(400);
        const int size = opus_encode(encoder, pcm.data(), 480, packet.data(), static_cast<int>(packet.size()));
        packet.resize(size > 0 ? size : 0);
        packets.push_back(packet);
    }
    if (encoder != nullptr) opus_encoder_destroy(encoder);
    return packets;
}

// Audio RTP of the given remote positions, interleaved packet by packet,
// with the voice-activity flag set, written to `path`. `first` numbers the
// first packet, so a later file continues the streams.
inline bool WriteAudioRtpFile(const std::string& path, const std::vector<uint32_t>& positions, int packets_each,
                              int first = 0) {
    const std::vector<std::vector<uint8_t>> payloads = OpusTonePackets(packets_each);
    std::vector<RtpStreamBuilder> streams;
    for (uint32_t position : positions) {
        streams.emplace_back(kRemoteAudioSsrcBase + position, kAudioPayloadType, static_cast<uint16_t>(100 + first));
    }
    vx_utility::ByteBufferWriter file;
    for (int p = 0; p < packets_each; ++p) {
        for (RtpStreamBuilder& stream : streams) {
            const std::vector<uint8_t> wire =
                WireBytes(stream.Audio(payloads[p], 480u * static_cast<uint32_t>(first + p), true, 10, true));
            file.WriteUInt16(static_cast<uint16_t>(wire.size()));
            file.WriteBytes(reinterpret_cast<const char*>(wire.data()), static_cast<uint32_t>(wire.size()));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(file.Data(), file.Length());
    return static_cast<bool>(out);
}

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_API_TESTS_CONDUCTOR_RTP_FILES_H_
