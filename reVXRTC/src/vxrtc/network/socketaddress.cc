#include "vxrtc/network/socketaddress.h"

#include <arpa/inet.h>

#include <cstring>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {

uint16_t ParsePort(const std::string& text, size_t from) {
    unsigned long value = 0;
    for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Cap while reading: only the low 16 bits are kept anyway.
        value = (value * 10 + static_cast<unsigned long>(text[i] - '0')) & 0xFFFFFFFFul;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

SocketAddress::SocketAddress() { Clear(); }

SocketAddress::SocketAddress(const std::string& hostname, int port) {
    SetIP(hostname);
    SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip_as_host_order_integer, int port) {
    SetIP(IPAddress(ip_as_host_order_integer));
    SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) {
    SetIP(ip);
    SetPort(port);
}

SocketAddress::SocketAddress(const SocketAddress& addr) { *this = addr; }

SocketAddress& SocketAddress::operator=(const SocketAddress& addr) {
    hostname_ = addr.hostname_;
    ip_ = addr.ip_;
    port_ = addr.port_;
    scope_id_ = addr.scope_id_;
    literal_ = addr.literal_;
    return *this;
}

void SocketAddress::Clear() {
    hostname_.clear();
    literal_ = false;
    ip_ = IPAddress();
    port_ = 0;
    scope_id_ = 0;
}

bool SocketAddress::IsNil() const { return hostname_.empty() && IPIsUnspec(ip_) && port_ == 0; }

bool SocketAddress::IsComplete() const { return !IPIsAny(ip_) && port_ != 0; }

void SocketAddress::SetIP(uint32_t ip_as_host_order_integer) { SetIP(IPAddress(ip_as_host_order_integer)); }

void SocketAddress::SetIP(const IPAddress& ip) {
    hostname_.clear();
    literal_ = false;
    ip_ = ip;
    scope_id_ = 0;
}

void SocketAddress::SetIP(const std::string& hostname) {
    hostname_ = hostname;
    literal_ = IPFromString(hostname, &ip_);
    if (!literal_) ip_ = IPAddress();
    scope_id_ = 0;
}

void SocketAddress::SetResolvedIP(uint32_t ip_as_host_order_integer) {
    SetResolvedIP(IPAddress(ip_as_host_order_integer));
}

void SocketAddress::SetResolvedIP(const IPAddress& ip) {
    ip_ = ip;
    scope_id_ = 0;
}

void SocketAddress::SetPort(int port) {
    if (port < 0 || port > 65535) VX_LOG(LS_WARNING) << "port is not valid" << port;
    port_ = static_cast<uint16_t>(port);
}

uint32_t SocketAddress::ip() const { return ip_.v4AddressAsHostOrderInteger(); }

std::string SocketAddress::HostAsURIString() const {
    if (!hostname_.empty() && !literal_) return hostname_;
    if (ip_.family() == AF_INET6) return "[" + ip_.ToString() + "]";
    return ip_.ToString();
}

std::string SocketAddress::HostAsSensitiveURIString() const {
    if (!hostname_.empty() && !literal_) return hostname_;
    if (ip_.family() == AF_INET6) return "[" + ip_.ToSensitiveString() + "]";
    return ip_.ToSensitiveString();
}

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const { return HostAsURIString() + ":" + PortAsString(); }

std::string SocketAddress::ToSensitiveString() const { return HostAsSensitiveURIString() + ":" + PortAsString(); }

bool SocketAddress::FromString(const std::string& str) {
    if (str.empty()) return false;
    if (str[0] == '[') {
        const size_t closebracket = str.rfind(']');
        if (closebracket == std::string::npos) return true;
        const size_t colon = str.find(':', closebracket);
        if (colon == std::string::npos) return false;
        SetPort(ParsePort(str, colon + 1));
        SetIP(str.substr(1, closebracket - 1));
        return true;
    }
    const size_t colon = str.find(':');
    if (colon == std::string::npos) return false;
    SetPort(ParsePort(str, colon + 1));
    SetIP(str.substr(0, colon));
    return true;
}

bool SocketAddress::IsAnyIP() const { return IPIsAny(ip_); }

bool SocketAddress::IsLoopbackIP() const {
    return IPIsLoopback(ip_) || (IPIsAny(ip_) && hostname_ == "localhost");
}

bool SocketAddress::IsPrivateIP() const { return IPIsPrivate(ip_); }

bool SocketAddress::IsUnresolvedIP() const { return IPIsUnspec(ip_) && !literal_ && !hostname_.empty(); }

bool SocketAddress::operator==(const SocketAddress& addr) const { return EqualIPs(addr) && EqualPorts(addr); }

bool SocketAddress::operator<(const SocketAddress& addr) const {
    if (ip_ != addr.ip_) return ip_ < addr.ip_;
    if ((IPIsAny(ip_) || IPIsUnspec(ip_)) && hostname_ != addr.hostname_) return hostname_ < addr.hostname_;
    return port_ < addr.port_;
}

bool SocketAddress::EqualIPs(const SocketAddress& addr) const {
    return ip_ == addr.ip_ && ((!IPIsAny(ip_) && !IPIsUnspec(ip_)) || hostname_ == addr.hostname_);
}

bool SocketAddress::EqualPorts(const SocketAddress& addr) const { return port_ == addr.port_; }

size_t SocketAddress::Hash() const {
    size_t h = 0;
    h ^= HashIP(ip_);
    h ^= port_ | (port_ << 16);
    return h;
}

void SocketAddress::ToSockAddr(sockaddr_in* saddr) const {
    std::memset(saddr, 0, sizeof(*saddr));
    if (ip_.family() != AF_INET) {
        saddr->sin_family = AF_UNSPEC;
        return;
    }
    saddr->sin_family = AF_INET;
    saddr->sin_port = htons(port_);
    saddr->sin_addr.s_addr = IPIsAny(ip_) ? INADDR_ANY : ip_.ipv4_address().s_addr;
}

bool SocketAddress::FromSockAddr(const sockaddr_in& saddr) {
    if (saddr.sin_family != AF_INET) return false;
    SetIP(ntohl(saddr.sin_addr.s_addr));
    SetPort(ntohs(saddr.sin_port));
    literal_ = false;
    return true;
}

size_t SocketAddress::ToSockAddrStorageHelper(sockaddr_storage* addr, IPAddress ip) const {
    std::memset(addr, 0, sizeof(sockaddr_storage));
    addr->ss_family = static_cast<sa_family_t>(ip.family());
    if (ip.family() == AF_INET6) {
        sockaddr_in6 saddr;
        std::memset(&saddr, 0, sizeof(saddr));
        saddr.sin6_family = AF_INET6;
        saddr.sin6_addr = ip.ipv6_address();
        saddr.sin6_port = htons(port_);
        saddr.sin6_scope_id = static_cast<uint32_t>(scope_id_);
        std::memcpy(addr, &saddr, sizeof(saddr));
        return sizeof(sockaddr_in6);
    }
    if (ip.family() == AF_INET) {
        sockaddr_in saddr;
        std::memset(&saddr, 0, sizeof(saddr));
        saddr.sin_family = AF_INET;
        saddr.sin_addr = ip.ipv4_address();
        saddr.sin_port = htons(port_);
        std::memcpy(addr, &saddr, sizeof(saddr));
        return sizeof(sockaddr_in);
    }
    return 0;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* addr) const { return ToSockAddrStorageHelper(addr, ip_); }

size_t SocketAddress::ToDualStackSockAddrStorage(sockaddr_storage* addr) const {
    return ToSockAddrStorageHelper(addr, ip_.AsIPv6Address());
}

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr) { return os << addr.ToString(); }

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& addr, SocketAddress* out) {
    if (!out) return false;
    if (addr.ss_family == AF_INET6) {
        sockaddr_in6 saddr;
        std::memcpy(&saddr, &addr, sizeof(saddr));
        *out = SocketAddress(IPAddress(saddr.sin6_addr), ntohs(saddr.sin6_port));
        out->SetScopeID(static_cast<int>(saddr.sin6_scope_id));
        return true;
    }
    if (addr.ss_family == AF_INET) {
        sockaddr_in saddr;
        std::memcpy(&saddr, &addr, sizeof(saddr));
        *out = SocketAddress(IPAddress(saddr.sin_addr), ntohs(saddr.sin_port));
        return true;
    }
    return false;
}

SocketAddress EmptySocketAddressWithFamily(int family) {
    if (family == AF_INET) return SocketAddress(IPAddress(INADDR_ANY), 0);
    if (family == AF_INET6) return SocketAddress(IPAddress(in6addr_any), 0);
    return SocketAddress();
}

}  // namespace vxrtc
