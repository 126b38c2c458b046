/* A vx_utility::LogSink for the C host: the interface is a C++ class, so
 * the sink object is made on the C++ side and handled here by pointer. */
#ifndef RECMUX_TESTS_HOST_SINK_H_
#define RECMUX_TESTS_HOST_SINK_H_

#ifdef __cplusplus
extern "C" {
#endif

void* HostSinkCreate(const char* name);
/* Lines holding `text`. */
int HostSinkCount(const void* sink, const char* text);
void HostSinkPrint(const void* sink);

#ifdef __cplusplus
}
#endif

#endif /* RECMUX_TESTS_HOST_SINK_H_ */
