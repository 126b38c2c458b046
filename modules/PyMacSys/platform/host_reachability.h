// Whether a host could be reached now: its name resolves and the kernel has
// a route to one of its addresses. No packet is sent.
#ifndef MODULES_PYMACSYS_PLATFORM_HOST_REACHABILITY_H_
#define MODULES_PYMACSYS_PLATFORM_HOST_REACHABILITY_H_

namespace macsys {

bool HostReachable(const char* host);

}  // namespace macsys

#endif  // MODULES_PYMACSYS_PLATFORM_HOST_REACHABILITY_H_
