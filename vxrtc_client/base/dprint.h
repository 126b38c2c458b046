#ifndef VXRTC_CLIENT_BASE_DPRINT_H_
#define VXRTC_CLIENT_BASE_DPRINT_H_

// The device layer's logging front end. Each call prints its text once to
// standard output, coloured by kind, and writes it as one utility-library log
// line naming the dprint function (never its caller). Texts are cut at 1022
// characters. Callers begin their format with "%s" (their own signature) and
// end it with a newline.
//
// The family lives in this namespace so the narrow dprintf does not meet
// POSIX dprintf(int, ...).

namespace vxrtc_client {

void dprintf(const wchar_t* format, ...);
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintWatch(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintScopeDetail(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void dprintScopeInfo(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void dprintScopeWarning(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void dprintScopeError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_BASE_DPRINT_H_
