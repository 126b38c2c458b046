#ifndef RECMUX_WIDE_PATH_H_
#define RECMUX_WIDE_PATH_H_

#include <string>

namespace rtc_media {

// The kernel's wide form of a UTF-8 text; empty for null or text that is
// not valid UTF-8.
std::wstring to_wchar(const char* text);

}  // namespace rtc_media

#endif  // RECMUX_WIDE_PATH_H_
