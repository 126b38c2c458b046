#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "vxrtc/network/ipaddress.h"
#include "vxrtc/network/socketaddress.h"

namespace vxrtc {
namespace {

IPAddress Ip(const std::string& text) {
    IPAddress ip;
    EXPECT_TRUE(IPFromString(text, &ip)) << text;
    return ip;
}

TEST(IPAddressTest, ParsesNormalizesAndPrints) {
    const IPAddress mapped = Ip("::ffff:1.2.3.4");
    EXPECT_EQ(mapped.family(), AF_INET6);
    EXPECT_TRUE(IPIsV4Mapped(mapped));
    EXPECT_EQ(mapped.Normalized(), Ip("1.2.3.4"));
    EXPECT_EQ(Ip("1.2.3.4").AsIPv6Address(), mapped);
    EXPECT_EQ(Ip("10.0.0.1").v4AddressAsHostOrderInteger(), 0x0A000001u);
    EXPECT_EQ(Ip("2001:db8::1").ToString(), "2001:db8::1");

    IPAddress out = Ip("1.1.1.1");
    EXPECT_FALSE(IPFromString("not-an-ip", &out));
    EXPECT_TRUE(out.IsNil());
    InterfaceAddress iface(Ip("::1"), 7);
    EXPECT_FALSE(IPFromString("bad", 3, &iface));
    EXPECT_EQ(iface.ipv6_flags(), 7);
    EXPECT_EQ(iface, InterfaceAddress(Ip("::1"), 7));
    EXPECT_NE(iface, InterfaceAddress(Ip("::1"), 8));
}

TEST(IPAddressTest, PrecedenceByRange) {
    const std::pair<const char*, int> kCases[] = {
        {"10.0.0.1", 30},   {"::1", 60},    {"fd00::1", 50},  {"::ffff:1.2.3.4", 30}, {"2002::1", 20},
        {"2001:0::5", 10},  {"::1.2.3.4", 1}, {"fec0::1", 1}, {"3ffe::1", 1},         {"2600::1", 40},
    };
    for (const auto& [text, want] : kCases) EXPECT_EQ(IPAddressPrecedence(Ip(text)), want) << text;
    EXPECT_EQ(IPAddressPrecedence(IPAddress()), 0);
}

TEST(IPAddressTest, PredicatesTruncationMasksAndOrder) {
    EXPECT_TRUE(IPIsLinkLocal(Ip("254.128.0.1")));  // byte test ignores family
    EXPECT_TRUE(IPIsPrivate(Ip("172.20.1.1")));
    EXPECT_FALSE(IPIsPrivate(Ip("172.32.1.1")));
    EXPECT_TRUE(IPIsPrivate(Ip("fe80::1")));
    EXPECT_TRUE(IPIsAny(Ip("::ffff:0.0.0.0")));
    EXPECT_TRUE(IPIsLoopback(Ip("127.9.9.9")));
    EXPECT_FALSE(IPIsLoopback(IPAddress()));
    EXPECT_TRUE(IPIsMacBased(Ip("fe80::0211:22ff:fe33:4455")));

    EXPECT_EQ(TruncateIP(Ip("192.168.1.77"), 16), Ip("192.168.0.0"));
    EXPECT_EQ(TruncateIP(Ip("192.168.1.77"), 0), Ip("0.0.0.0"));
    EXPECT_TRUE(TruncateIP(Ip("192.168.1.77"), -1).IsNil());
    EXPECT_EQ(TruncateIP(Ip("2001:db8:ffff::1"), 36), Ip("2001:db8:f000::"));
    EXPECT_EQ(CountIPMaskBits(Ip("255.255.240.0")), 20);
    EXPECT_EQ(CountIPMaskBits(Ip("ffff:ffff:ffff:ffff::")), 64);
    EXPECT_EQ(CountIPMaskBits(Ip("0.0.0.0")), 0);

    EXPECT_LT(IPAddress(), Ip("10.0.0.1"));
    EXPECT_LT(Ip("10.0.0.1"), Ip("10.0.0.2"));
    EXPECT_LT(Ip("10.0.0.2"), Ip("::1"));
    EXPECT_GT(Ip("::2"), Ip("::1"));
    // IPv4: the stored bytes as one word; IPv6: the XOR of its four words.
    EXPECT_EQ(HashIP(Ip("1.2.3.4")), inet_addr("1.2.3.4"));
    EXPECT_EQ(HashIP(Ip("102:304::")), HashIP(Ip("1.2.3.4")));
    EXPECT_EQ(HashIP(Ip("102:304::102:304")), 0u);
    EXPECT_EQ(HashIP(Ip("::1.2.3.4")), HashIP(Ip("1.2.3.4")));
    EXPECT_NE(HashIP(Ip("1.2.3.4")), HashIP(Ip("1.2.3.5")));
    EXPECT_EQ(HashIP(IPAddress()), 0u);
    EXPECT_EQ(GetLoopbackIP(AF_INET6), Ip("::1"));
    EXPECT_TRUE(GetAnyIP(AF_UNIX).IsNil());
}

TEST(SocketAddressTest, FromStringCases) {
    SocketAddress a;
    ASSERT_TRUE(a.FromString("[::1]:443"));
    EXPECT_EQ(a.ipaddr(), Ip("::1"));
    EXPECT_EQ(a.port(), 443);
    EXPECT_EQ(a.hostname(), "::1");
    EXPECT_TRUE(a.literal());
    EXPECT_EQ(a.ToString(), "[::1]:443");

    SocketAddress h;
    ASSERT_TRUE(h.FromString("relay.example:8443"));
    EXPECT_EQ(h.hostname(), "relay.example");
    EXPECT_TRUE(h.ipaddr().IsNil());
    EXPECT_TRUE(h.IsUnresolvedIP());
    EXPECT_EQ(h.port(), 8443);
    EXPECT_EQ(h.ToString(), "relay.example:8443");

    SocketAddress n(Ip("10.0.0.1"), 80);
    EXPECT_FALSE(n.FromString("no-colon"));
    EXPECT_FALSE(n.FromString(""));
    EXPECT_TRUE(n.FromString("[::1"));
    EXPECT_EQ(n.ToString(), "10.0.0.1:80");
    EXPECT_FALSE(n.FromString("[::1]443"));

    SocketAddress p;
    p.SetPort(70000);
    EXPECT_EQ(p.port(), 4464);
}

TEST(SocketAddressTest, LoopbackEqualityAndSockAddrRoundTrips) {
    SocketAddress local("localhost", 80);
    EXPECT_FALSE(local.IsLoopbackIP());  // nil address
    local.SetResolvedIP(IPAddress(INADDR_ANY));
    EXPECT_TRUE(local.IsLoopbackIP());
    EXPECT_EQ(local.hostname(), "localhost");

    EXPECT_EQ(SocketAddress("1.2.3.4", 5), SocketAddress(0x01020304u, 5));
    EXPECT_NE(SocketAddress("1.2.3.4", 5), SocketAddress(0x01020304u, 6));
    EXPECT_LT(SocketAddress("1.2.3.4", 5), SocketAddress("1.2.3.4", 6));
    EXPECT_EQ(SocketAddress("1.2.3.4", 1).Hash(), HashIP(Ip("1.2.3.4")) ^ 0x00010001u);

    sockaddr_storage ss;
    SocketAddress v6(Ip("fe80::1"), 9000);
    v6.SetScopeID(3);
    EXPECT_EQ(v6.ToSockAddrStorage(&ss), sizeof(sockaddr_in6));
    SocketAddress back;
    ASSERT_TRUE(SocketAddressFromSockAddrStorage(ss, &back));
    EXPECT_EQ(back, v6);
    EXPECT_EQ(back.scope_id(), 3);

    SocketAddress v4("192.0.2.1", 5000);
    EXPECT_EQ(v4.ToDualStackSockAddrStorage(&ss), sizeof(sockaddr_in6));
    ASSERT_TRUE(SocketAddressFromSockAddrStorage(ss, &back));
    EXPECT_EQ(back.ipaddr().Normalized(), Ip("192.0.2.1"));
    EXPECT_EQ(v4.ToSockAddrStorage(&ss), sizeof(sockaddr_in));
    sockaddr_in sin;
    v4.ToSockAddr(&sin);
    EXPECT_EQ(sin.sin_port, htons(5000));
    SocketAddress from;
    ASSERT_TRUE(from.FromSockAddr(sin));
    EXPECT_EQ(from, v4);
    EXPECT_FALSE(from.literal());
    EXPECT_EQ(SocketAddress().ToSockAddrStorage(&ss), 0u);
    EXPECT_EQ(EmptySocketAddressWithFamily(AF_INET6).ToString(), "[::]:0");
}

}  // namespace
}  // namespace vxrtc
