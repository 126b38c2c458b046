#include "vxrtc/network/ipaddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>

namespace vxrtc {
namespace {

const uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

uint32_t Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

}  // namespace

IPAddress::IPAddress(uint32_t ip_in_host_byte_order) : family_(AF_INET) {
    u_.ip6 = in6addr_any;
    u_.ip4.s_addr = htonl(ip_in_host_byte_order);
}

bool IPAddress::operator==(const IPAddress& other) const {
    if (family_ != other.family_) return false;
    if (family_ == AF_INET) return std::memcmp(&u_.ip4, &other.u_.ip4, sizeof(u_.ip4)) == 0;
    if (family_ == AF_INET6) return std::memcmp(&u_.ip6, &other.u_.ip6, sizeof(u_.ip6)) == 0;
    return family_ == AF_UNSPEC;
}

bool IPAddress::operator<(const IPAddress& other) const {
    if (family_ != other.family_) {
        if (family_ == AF_UNSPEC) return true;
        if (family_ == AF_INET && other.family_ == AF_INET6) return true;
        return false;
    }
    if (family_ == AF_INET) return v4AddressAsHostOrderInteger() < other.v4AddressAsHostOrderInteger();
    if (family_ == AF_INET6) return std::memcmp(&u_.ip6, &other.u_.ip6, 16) < 0;
    return false;
}

size_t IPAddress::Size() const {
    return family_ == AF_INET ? 4 : family_ == AF_INET6 ? 16 : 0;
}

std::string IPAddress::ToString() const {
    if (family_ != AF_INET && family_ != AF_INET6) return std::string();
    char buf[INET6_ADDRSTRLEN] = {0};
    const void* src = family_ == AF_INET ? static_cast<const void*>(&u_.ip4) : static_cast<const void*>(&u_.ip6);
    if (!inet_ntop(family_, src, buf, sizeof(buf))) return std::string();
    return buf;
}

std::string IPAddress::ToSensitiveString() const { return ToString(); }

IPAddress IPAddress::Normalized() const {
    if (family_ != AF_INET6 || !IPIsV4Mapped(*this)) return *this;
    in_addr ip4;
    std::memcpy(&ip4.s_addr, &u_.ip6.s6_addr[12], 4);
    return IPAddress(ip4);
}

IPAddress IPAddress::AsIPv6Address() const {
    if (family_ != AF_INET) return *this;
    in6_addr v6;
    std::memcpy(v6.s6_addr, kV4MappedPrefix, 12);
    std::memcpy(&v6.s6_addr[12], &u_.ip4.s_addr, 4);
    return IPAddress(v6);
}

uint32_t IPAddress::v4AddressAsHostOrderInteger() const {
    return family_ == AF_INET ? ntohl(u_.ip4.s_addr) : 0;
}

bool InterfaceAddress::operator==(const InterfaceAddress& other) const {
    return ipv6_flags_ == other.ipv6_flags_ && static_cast<const IPAddress&>(*this) == other;
}

std::ostream& operator<<(std::ostream& os, const IPAddress& ip) { return os << ip.ToString(); }

std::ostream& operator<<(std::ostream& os, const InterfaceAddress& ip) {
    os << ip.ToString();
    if (ip.family() == AF_INET6) os << "|flags:0x" << std::hex << ip.ipv6_flags() << std::dec;
    return os;
}

bool IPFromAddrInfo(struct addrinfo* info, IPAddress* out) {
    if (!info || !info->ai_addr || !out) return false;
    if (info->ai_addr->sa_family == AF_INET) {
        sockaddr_in addr;
        std::memcpy(&addr, info->ai_addr, sizeof(addr));
        *out = IPAddress(addr.sin_addr);
        return true;
    }
    if (info->ai_addr->sa_family == AF_INET6) {
        sockaddr_in6 addr;
        std::memcpy(&addr, info->ai_addr, sizeof(addr));
        *out = IPAddress(addr.sin6_addr);
        return true;
    }
    return false;
}

bool IPFromString(const std::string& str, IPAddress* out) {
    if (!out) return false;
    in_addr addr4;
    if (inet_pton(AF_INET, str.c_str(), &addr4) == 1) {
        *out = IPAddress(addr4);
        return true;
    }
    in6_addr addr6;
    if (inet_pton(AF_INET6, str.c_str(), &addr6) == 1) {
        *out = IPAddress(addr6);
        return true;
    }
    *out = IPAddress();
    return false;
}

bool IPFromString(const std::string& str, int flags, InterfaceAddress* out) {
    if (!out) return false;
    IPAddress ip;
    if (!IPFromString(str, &ip)) return false;
    *out = InterfaceAddress(ip, flags);
    return true;
}

bool IPIsAny(const IPAddress& ip) {
    if (ip.family() == AF_INET) return ip == IPAddress(INADDR_ANY);
    if (ip.family() == AF_INET6) return ip == IPAddress(in6addr_any) || ip == IPAddress(INADDR_ANY).AsIPv6Address();
    return false;
}

bool IPIsLoopback(const IPAddress& ip) {
    if (ip.family() == AF_INET) return ip.bytes()[0] == 127;
    if (ip.family() == AF_INET6) return ip == IPAddress(in6addr_loopback);
    return false;
}

bool IPIsPrivate(const IPAddress& ip) {
    const uint8_t* b = ip.bytes();
    if (ip.family() == AF_INET) {
        return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 169 && b[1] == 254);
    }
    if (ip.family() == AF_INET6) return IPIsLinkLocal(ip) || IPIsLoopback(ip);
    return false;
}

bool IPIsUnspec(const IPAddress& ip) { return ip.family() == AF_UNSPEC; }

bool IPIsLinkLocal(const IPAddress& ip) { return ip.bytes()[0] == 0xFE && ip.bytes()[1] == 0x80; }

bool IPIsV4Mapped(const IPAddress& ip) { return std::memcmp(ip.bytes(), kV4MappedPrefix, 12) == 0; }

bool IPIsV4Compatibility(const IPAddress& ip) {
    static const uint8_t kZero[12] = {0};
    return std::memcmp(ip.bytes(), kZero, 12) == 0;
}

bool IPIs6Bone(const IPAddress& ip) { return ip.bytes()[0] == 0x3F && ip.bytes()[1] == 0xFE; }

bool IPIs6To4(const IPAddress& ip) { return ip.bytes()[0] == 0x20 && ip.bytes()[1] == 0x02; }

bool IPIsTeredo(const IPAddress& ip) {
    const uint8_t* b = ip.bytes();
    return b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0;
}

bool IPIsSiteLocal(const IPAddress& ip) { return ip.bytes()[0] == 0xFE && (ip.bytes()[1] & 0xC0) == 0xC0; }

bool IPIsULA(const IPAddress& ip) { return (ip.bytes()[0] & 0xFE) == 0xFC; }

bool IPIsMacBased(const IPAddress& ip) {
    const uint8_t* b = ip.bytes();
    return (b[8] & 0x02) && b[11] == 0xFF && b[12] == 0xFE;
}

bool IPIsHelper(const IPAddress& ip, const in6_addr& prefix, int prefix_bits) {
    if (prefix_bits < 0) return false;
    const size_t n = std::min<size_t>(static_cast<size_t>(prefix_bits) / 8, 16);
    return std::memcmp(ip.bytes(), prefix.s6_addr, n) == 0;
}

uint32_t HashIP(const IPAddress& ip) {
    const uint8_t* b = ip.bytes();
    if (ip.family() == AF_INET) return Word(b);
    if (ip.family() == AF_INET6) return Word(b) ^ Word(b + 4) ^ Word(b + 8) ^ Word(b + 12);
    return 0;
}

IPAddress TruncateIP(const IPAddress& ip, int length) {
    if (length < 0) return IPAddress();
    if (ip.family() == AF_INET) {
        if (length >= 32) return ip;
        if (length == 0) return IPAddress(INADDR_ANY);
        const uint32_t mask = 0xFFFFFFFFu << (32 - length);
        return IPAddress(ip.v4AddressAsHostOrderInteger() & mask);
    }
    if (ip.family() == AF_INET6) {
        if (length >= 128) return ip;
        if (length == 0) return IPAddress(in6addr_any);
        in6_addr v6 = ip.ipv6_address();
        for (int i = 0; i < 16; ++i) {
            const int bits = std::max(0, std::min(8, length - 8 * i));
            v6.s6_addr[i] &= static_cast<uint8_t>(bits == 0 ? 0 : 0xFF << (8 - bits));
        }
        return IPAddress(v6);
    }
    return IPAddress();
}

int CountIPMaskBits(IPAddress mask) {
    int words = 0;
    if (mask.family() == AF_INET) {
        words = 1;
    } else if (mask.family() == AF_INET6) {
        words = 4;
    } else {
        return 0;
    }
    int bits = 0;
    for (int i = 0; i < words; ++i) {
        const uint32_t w = ntohl(Word(mask.bytes() + 4 * i));
        if (w == 0xFFFFFFFFu) {
            bits += 32;
            continue;
        }
        if (w != 0) bits += 32 - __builtin_ctz(w);
        break;
    }
    return bits;
}

int IPAddressPrecedence(const IPAddress& ip) {
    if (ip.family() == AF_INET) return 30;
    if (ip.family() != AF_INET6) return 0;
    if (IPIsLoopback(ip)) return 60;
    if (IPIsULA(ip)) return 50;
    if (IPIsV4Mapped(ip)) return 30;
    if (IPIs6To4(ip)) return 20;
    if (IPIsTeredo(ip)) return 10;
    if (IPIsV4Compatibility(ip)) return 1;
    if (IPIsSiteLocal(ip) || IPIs6Bone(ip)) return 1;
    return 40;
}

IPAddress GetLoopbackIP(int family) {
    if (family == AF_INET) return IPAddress(INADDR_LOOPBACK);
    if (family == AF_INET6) return IPAddress(in6addr_loopback);
    return IPAddress();
}

IPAddress GetAnyIP(int family) {
    if (family == AF_INET) return IPAddress(INADDR_ANY);
    if (family == AF_INET6) return IPAddress(in6addr_any);
    return IPAddress();
}

}  // namespace vxrtc
