#ifndef VXRTC_CRYPTO_TESTS_COMMAND_OUTPUT_H_
#define VXRTC_CRYPTO_TESTS_COMMAND_OUTPUT_H_

#include <cstdio>
#include <string>

namespace vxrtc {
namespace test {

// Everything a shell command writes to its standard output.
inline std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_TESTS_COMMAND_OUTPUT_H_
