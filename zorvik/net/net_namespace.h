// The socket library is one source tree compiled twice: into the kernel and
// into the meeting network library. Each build names its own namespace, so
// the two copies never meet in one process, and names such as SHA1 or MD5Init
// never collide with OpenSSL's.
#ifndef ZORVIK_NET_NET_NAMESPACE_H_
#define ZORVIK_NET_NET_NAMESPACE_H_

#ifndef ZORVIK_NET_NAMESPACE
#error "ZORVIK_NET_NAMESPACE must name this build's namespace (set by zorvik_add_net_library)"
#endif

#endif  // ZORVIK_NET_NET_NAMESPACE_H_
