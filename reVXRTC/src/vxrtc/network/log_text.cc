#include "vxrtc/network/log_text.h"

#include <cstdio>

namespace vxrtc {

std::string EscapeLogText(const char* text, size_t size) {
    std::string out;
    if (!text) return out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof(hex), "\\x%02x", c);
                    out += hex;
                }
        }
    }
    return out;
}

std::string EscapeLogText(const std::string& text) { return EscapeLogText(text.data(), text.size()); }

}  // namespace vxrtc
