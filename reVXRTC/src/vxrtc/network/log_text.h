#ifndef VXRTC_NETWORK_LOG_TEXT_H_
#define VXRTC_NETWORK_LOG_TEXT_H_

#include <cstddef>
#include <string>

namespace vxrtc {

// Text from the remote side made safe for one log line: printable ASCII
// stays, a backslash doubles, CR, LF and tab become \r, \n and \t, and every
// other byte becomes \xNN, so a peer cannot start a line of its own.
std::string EscapeLogText(const char* text, size_t size);
std::string EscapeLogText(const std::string& text);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_LOG_TEXT_H_
