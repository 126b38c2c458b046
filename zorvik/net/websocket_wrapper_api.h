// The kernel's plain WebSocket client for modules outside it: connect by
// URL, send binary messages, and one C-style notification function. Made by
// the exported CreateWebSocketWrapper, destroyed by ReleaseWSWrapper.
#ifndef ZORVIK_NET_WEBSOCKET_WRAPPER_API_H_
#define ZORVIK_NET_WEBSOCKET_WRAPPER_API_H_

enum EWebSocketWrapper_NotifyID {
  WSW_NOTIFY_CONNECTED = 0,  // a: 1 connected, 0 failed
  WSW_NOTIFY_CLOSED = 1,
  WSW_NOTIFY_DATA = 2,  // a: size, p: bytes valid during the call
};

typedef void (*WebSocketWrapperNotify)(void* context, EWebSocketWrapper_NotifyID id, unsigned a, unsigned b, void* p);

// Results of SetCallback, ConnectTo and CloseConnect.
constexpr int kWSWrapperOk = 0;
constexpr int kWSWrapperFailed = 1;
constexpr int kWSWrapperInNotification = 2;

// Slots in this order; no virtual destructor.
class IWebSocketWrapper {
 public:
  virtual int SetCallback(WebSocketWrapperNotify callback, void* context) = 0;
  virtual int ConnectTo(char* url) = 0;
  virtual int CloseConnect() = 0;
  virtual void ReleaseWSWrapper() = 0;
  virtual bool SendMsg(unsigned char* data, unsigned size) = 0;
  virtual bool SetProxy(char* host, unsigned port, char* user, char* password) = 0;
};

extern "C" IWebSocketWrapper* CreateWebSocketWrapper();
typedef IWebSocketWrapper* (*CreateWebSocketWrapperFunc)();

#endif  // ZORVIK_NET_WEBSOCKET_WRAPPER_API_H_
