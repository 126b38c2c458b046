#ifndef TELD_PLATFORM_REACHABILITY_H_
#define TELD_PLATFORM_REACHABILITY_H_

#include <string>

namespace teld {
namespace platform {

// Whether the network in general is reachable: a usable default route
// exists for IPv4 or IPv6 (not a reject route, not on the loopback).
bool IsNetworkReachable();

// Readers of the kernel's route tables (/proc/net/route, ipv6_route).
bool HasDefaultRouteV4(const std::string& table);
bool HasDefaultRouteV6(const std::string& table);

}  // namespace platform
}  // namespace teld

#endif  // TELD_PLATFORM_REACHABILITY_H_
