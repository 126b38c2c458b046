#ifndef VXRTC_NETWORK_SOCKETADDRESS_H_
#define VXRTC_NETWORK_SOCKETADDRESS_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "vxrtc/network/ipaddress.h"

namespace vxrtc {

// A host name or IP address with a port. Nothing is ever resolved here.
class SocketAddress {
public:
    SocketAddress();
    SocketAddress(const std::string& hostname, int port);
    SocketAddress(uint32_t ip_as_host_order_integer, int port);
    SocketAddress(const IPAddress& ip, int port);
    SocketAddress(const SocketAddress& addr);
    SocketAddress& operator=(const SocketAddress& addr);

    void Clear();
    bool IsNil() const;
    bool IsComplete() const;

    void SetIP(uint32_t ip_as_host_order_integer);
    void SetIP(const IPAddress& ip);
    void SetIP(const std::string& hostname);
    void SetResolvedIP(uint32_t ip_as_host_order_integer);
    void SetResolvedIP(const IPAddress& ip);
    void SetPort(int port);

    const std::string& hostname() const { return hostname_; }
    uint32_t ip() const;
    const IPAddress& ipaddr() const { return ip_; }
    int family() const { return ip_.family(); }
    uint16_t port() const { return port_; }
    int scope_id() const { return scope_id_; }
    void SetScopeID(int id) { scope_id_ = id; }
    bool literal() const { return literal_; }

    std::string HostAsURIString() const;
    std::string HostAsSensitiveURIString() const;
    std::string PortAsString() const;
    std::string ToString() const;
    std::string ToSensitiveString() const;
    bool FromString(const std::string& str);

    bool IsAnyIP() const;
    bool IsLoopbackIP() const;
    bool IsPrivateIP() const;
    bool IsUnresolvedIP() const;

    bool operator==(const SocketAddress& addr) const;
    bool operator!=(const SocketAddress& addr) const { return !(*this == addr); }
    bool operator<(const SocketAddress& addr) const;
    bool EqualIPs(const SocketAddress& addr) const;
    bool EqualPorts(const SocketAddress& addr) const;
    size_t Hash() const;

    void ToSockAddr(sockaddr_in* saddr) const;
    bool FromSockAddr(const sockaddr_in& saddr);
    size_t ToSockAddrStorage(sockaddr_storage* saddr) const;
    size_t ToDualStackSockAddrStorage(sockaddr_storage* saddr) const;

private:
    size_t ToSockAddrStorageHelper(sockaddr_storage* saddr, IPAddress ip) const;

    std::string hostname_;
    IPAddress ip_;
    uint16_t port_ = 0;
    int scope_id_ = 0;
    bool literal_ = false;
};

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr);

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& saddr, SocketAddress* out);
SocketAddress EmptySocketAddressWithFamily(int family);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_SOCKETADDRESS_H_
