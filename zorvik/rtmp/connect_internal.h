// Internal pieces of connecting, the handshake and the command layer.
#ifndef ZORVIK_RTMP_CONNECT_INTERNAL_H_
#define ZORVIK_RTMP_CONNECT_INTERNAL_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

struct Rc4State;

int add_addr_info(sockaddr_in* service, const AmfString* host, int port);
// Reads a Proxy-Authenticate value or one of its parameters into `out`
// (at least 40 bytes).
int ExtractTarnRTMPHTTPHeaderValue(const char* response, const char* name, char* out);
// Base64 of `len` bytes, NUL-terminated in `out` (4 * ((len + 2) / 3) + 1 bytes).
void b64enc(const unsigned char* input, int len, char* out);
std::string Base64(const unsigned char* input, int len);
std::string Md5Hex(const std::string& text);

// Opens the HTTP CONNECT tunnel on the connected socket: 1 when it stands.
int HttpProxyTunnel(RTMP* r);

void InitRC4Encryption(const uint8_t* secret, const uint8_t* server_pub, const uint8_t* client_pub,
                       Rc4State** rc4_in, Rc4State** rc4_out);
int HandShake(RTMP* r);

int SendConnectPacket(RTMP* r, RTMPPacket* cp);
int HandleInvoke(RTMP* r, const char* body, unsigned int size);
int HandleMetadata(RTMP* r, char* body, unsigned int size);
int SendFCSubscribe(RTMP* r, const AmfString* subscribepath);
// Publisher authentication on an error description: 1 with app and tcUrl
// grown by the token.
int PublisherAuth(RTMP* r, const AmfString* description);
// Decrypts a hexadecimal secure token in place (length becomes len / 2).
void DecodeSecureToken(AmfString* value, const AmfString* key);
int Read_1_Packet(RTMP* r, char* buf, unsigned int buflen);

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_CONNECT_INTERNAL_H_
