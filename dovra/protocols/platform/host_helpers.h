// Small host helpers of the meeting network library.
#ifndef DOVRA_PROTOCOLS_PLATFORM_HOST_HELPERS_H_
#define DOVRA_PROTOCOLS_PLATFORM_HOST_HELPERS_H_

#include <cstdint>
#include <string>

// Processors online; 0 when the query fails.
uint32_t get_hardware_concurrency();
void mySleep(uint64_t milliseconds);
// Milliseconds of the monotonic clock.
int64_t myGetTickCount();
// Kept for callers that expect them; they change and read nothing.
void SetEnvVars(const wchar_t* name, const wchar_t* value);
void GetEnvVars(const wchar_t* name, std::string& out);

#endif  // DOVRA_PROTOCOLS_PLATFORM_HOST_HELPERS_H_
