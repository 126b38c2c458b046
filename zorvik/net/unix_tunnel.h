// Local-socket tunnel entry points. The tunnel does nothing on this
// platform; the functions keep their results for callers that probe them.
#ifndef ZORVIK_NET_UNIX_TUNNEL_H_
#define ZORVIK_NET_UNIX_TUNNEL_H_

#include "zorvik/net/base_net.h"
#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

struct UnixTunnelTransCtx {
  int socket;
  void* data;
  ISocketDumpoServerCallback* serverCallback;
  ISocketDumpoConnectionCallback* callback;
  bool prepared;
};

int CreateUnixSocketTunnel();
int ConnectToUnixSocketTunnel();
// Sets *buffer to null and *length to 0; returns 0.
int SocketTransfer(int socket, unsigned char** buffer, unsigned* length);
int SocketReceiver(int socket);
// Stores its arguments in the one process-wide record and returns it.
UnixTunnelTransCtx* PrepareUnixTunnelTransCtx(int socket, void* data, ISocketDumpoServerCallback* serverCallback,
                                              ISocketDumpoConnectionCallback* callback);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_UNIX_TUNNEL_H_
