#ifndef VXRTC_NETWORK_IPADDRESS_H_
#define VXRTC_NETWORK_IPADDRESS_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <ostream>
#include <string>

struct addrinfo;

namespace vxrtc {

// An IPv4 or IPv6 address; AF_UNSPEC is the nil address.
class IPAddress {
public:
    IPAddress() { u_.ip6 = in6addr_any; }
    explicit IPAddress(const in_addr& ip4) : family_(AF_INET) {
        u_.ip6 = in6addr_any;
        u_.ip4 = ip4;
    }
    explicit IPAddress(const in6_addr& ip6) : family_(AF_INET6) { u_.ip6 = ip6; }
    explicit IPAddress(uint32_t ip_in_host_byte_order);
    IPAddress(const IPAddress& other) = default;
    IPAddress& operator=(const IPAddress& other) = default;
    virtual ~IPAddress() = default;

    bool operator==(const IPAddress& other) const;
    bool operator!=(const IPAddress& other) const { return !(*this == other); }
    bool operator<(const IPAddress& other) const;
    bool operator>(const IPAddress& other) const { return *this != other && !(*this < other); }

    int family() const { return family_; }
    in_addr ipv4_address() const { return u_.ip4; }
    in6_addr ipv6_address() const { return u_.ip6; }
    // The 16 stored bytes: an IPv4 address is its 4 bytes followed by zeros.
    const uint8_t* bytes() const { return u_.ip6.s6_addr; }

    size_t Size() const;
    std::string ToString() const;
    std::string ToSensitiveString() const;
    IPAddress Normalized() const;
    IPAddress AsIPv6Address() const;
    uint32_t v4AddressAsHostOrderInteger() const;
    bool IsNil() const { return family_ == AF_UNSPEC; }

private:
    int family_ = AF_UNSPEC;
    union {
        in_addr ip4;
        in6_addr ip6;
    } u_;
};

class InterfaceAddress : public IPAddress {
public:
    InterfaceAddress() = default;
    explicit InterfaceAddress(const IPAddress& ip) : IPAddress(ip) {}
    InterfaceAddress(const IPAddress& ip, int ipv6_flags) : IPAddress(ip), ipv6_flags_(ipv6_flags) {}
    InterfaceAddress(const InterfaceAddress& other) = default;
    InterfaceAddress& operator=(const InterfaceAddress& other) = default;

    bool operator==(const InterfaceAddress& other) const;
    bool operator!=(const InterfaceAddress& other) const { return !(*this == other); }
    int ipv6_flags() const { return ipv6_flags_; }

private:
    int ipv6_flags_ = 0;
};

std::ostream& operator<<(std::ostream& os, const IPAddress& ip);
std::ostream& operator<<(std::ostream& os, const InterfaceAddress& ip);

bool IPFromAddrInfo(struct addrinfo* info, IPAddress* out);
bool IPFromString(const std::string& str, IPAddress* out);
bool IPFromString(const std::string& str, int flags, InterfaceAddress* out);
bool IPIsAny(const IPAddress& ip);
bool IPIsLoopback(const IPAddress& ip);
bool IPIsPrivate(const IPAddress& ip);
bool IPIsUnspec(const IPAddress& ip);
bool IPIsLinkLocal(const IPAddress& ip);
bool IPIsV4Mapped(const IPAddress& ip);
bool IPIsV4Compatibility(const IPAddress& ip);
bool IPIs6Bone(const IPAddress& ip);
bool IPIs6To4(const IPAddress& ip);
bool IPIsTeredo(const IPAddress& ip);
bool IPIsSiteLocal(const IPAddress& ip);
bool IPIsULA(const IPAddress& ip);
bool IPIsMacBased(const IPAddress& ip);
bool IPIsHelper(const IPAddress& ip, const in6_addr& prefix, int prefix_bits);
uint32_t HashIP(const IPAddress& ip);
IPAddress TruncateIP(const IPAddress& ip, int length);
int CountIPMaskBits(IPAddress mask);
int IPAddressPrecedence(const IPAddress& ip);
IPAddress GetLoopbackIP(int family);
IPAddress GetAnyIP(int family);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_IPADDRESS_H_
