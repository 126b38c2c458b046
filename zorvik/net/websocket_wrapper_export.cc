// The kernel's export of the WebSocket client.
#include "zorvik/foundation/export.h"
#include "zorvik/net/websocket_wrapper.h"

ZORVIK_EXPORT IWebSocketWrapper* CreateWebSocketWrapper() { return zorvik::net::NewWebSocketWrapper(); }
