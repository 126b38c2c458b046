#include "zorvik/net/unix_tunnel.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

UnixTunnelTransCtx g_TransCtx;

}  // namespace

int CreateUnixSocketTunnel() { return 0; }

int ConnectToUnixSocketTunnel() { return 0; }

int SocketTransfer(int, unsigned char** buffer, unsigned* length) {
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  return 0;
}

int SocketReceiver(int) { return -1; }

UnixTunnelTransCtx* PrepareUnixTunnelTransCtx(int socket, void* data, ISocketDumpoServerCallback* serverCallback,
                                              ISocketDumpoConnectionCallback* callback) {
  g_TransCtx = {socket, data, serverCallback, callback, true};
  return &g_TransCtx;
}

}  // namespace ZORVIK_NET_NAMESPACE
