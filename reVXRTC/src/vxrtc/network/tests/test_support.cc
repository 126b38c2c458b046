/*
 * Helpers that let the network tests drive Python peers over pipes and loopback sockets. A
 * RelayPeer starts the relay as a child process, learns its port from the child's output, and then
 * turns the "EVENT " lines that follow into JSON values. Reading events consumes that output, so
 * tests must wait for them in the order in which the relay reports them. RelayControl goes the
 * other way and sends the relay a command over TCP.
 */
#include "vxrtc/network/tests/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/stringencode.h"

namespace vxrtc {
namespace test {

std::string ToHex(const void* data, size_t len) {
    return vx_utility::hex_encode(static_cast<const char*>(data), static_cast<uint32_t>(len));
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    if (hex.size() < 2) return {};
    std::vector<uint8_t> out(hex.size() / 2);
    // The decoder's return value sets the final length, so input it cannot decode in full gives a
    // shorter vector.
    out.resize(vx_utility::hex_decode(reinterpret_cast<char*>(out.data()), static_cast<uint32_t>(out.size()), hex));
    return out;
}

Json::Value StunTool(const Json::Value& ops) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string out =
        RunWithInput({PythonPath(), "-m", "relay_peer.stun_tool"}, Json::writeString(writer, ops),
                     {"PYTHONPATH=" + SourceDir() + "/testing/relay_peer"});
    Json::Value result;
    Json::CharReaderBuilder reader;
    std::istringstream in(out);
    std::string errors;
    Json::parseFromStream(reader, in, &result, &errors);
    return result;
}

RelayPeer::RelayPeer(const std::vector<std::string>& args)
    : process_(
          [&] {
              // With -u Python does not buffer its output, so the port and event lines reach the
              // pipe as they are printed.
              std::vector<std::string> argv = {PythonPath(), "-u", "-m", "relay_peer"};
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }(),
          {"PYTHONPATH=" + SourceDir() + "/testing/relay_peer"}) {
    std::string line;
    // The 60 s apply to each line read, not to the whole start. Without a port line port_ stays 0,
    // which callers test for.
    while (process_.ReadLine(&line, 60000)) {
        if (line.rfind("PORT ", 0) == 0) {
            port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
            break;
        }
    }
}

Json::Value RelayPeer::WaitForEvent(const std::string& name, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    while (true) {
        // One deadline covers all lines read, so unrelated events do not extend the wait. Clamping
        // at 0 keeps a passed deadline from becoming a negative timeout.
        const auto left = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count());
        if (!process_.ReadLine(&line, static_cast<int>(left))) return Json::Value();
        if (line.rfind("EVENT ", 0) != 0) continue;
        Json::Value event;
        Json::CharReaderBuilder reader;
        std::istringstream in(line.substr(6));
        std::string errors;
        if (!Json::parseFromStream(reader, in, &event, &errors)) continue;
        // Recorded before the name is compared: a skipped event stays in events_, but a later wait
        // will not return it.
        events_.push_back(event);
        if (name.empty() || event["event"].asString() == name) return event;
    }
}

bool WriteRtpFile(const std::string& path, const std::vector<std::vector<uint8_t>>& packets) {
    vx_utility::ByteBufferWriter file(vx_utility::ByteBuffer::NETWORK_ORDER);
    for (const std::vector<uint8_t>& packet : packets) {
        // The length field has 16 bits, so a packet may hold at most 65535 bytes. A 3-byte packet
        // is stored as 00 03 and its bytes.
        file.WriteUInt16(static_cast<uint16_t>(packet.size()));
        file.WriteBytes(reinterpret_cast<const char*>(packet.data()), static_cast<uint32_t>(packet.size()));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.Data(), static_cast<std::streamsize>(file.Length()));
    return static_cast<bool>(out);
}

bool RelayControl(uint16_t port, const std::string& command) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string line = command + "\n";
    ok = ok && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    char answer[3] = {0};
    // A failed step skips the ones after it, but the socket is still closed below.
    ok = ok && read(fd, answer, 3) == 3 && std::string(answer, 2) == "OK";
    close(fd);
    return ok;
}

}  // namespace test
}  // namespace vxrtc
