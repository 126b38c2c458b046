// RTMP URL and options: the URL text becomes the session's link parameters.
// Counted strings keep pointing into the caller's text.
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorvik/rtmp/rtmp.h"

namespace {

const char* const kSchemeNames[] = {"rtmp",  "rtmpt",  "rtmpe", "rtmpte", "rtmps",
                                    "rtmpts", "",      "",      "rtmfp"};

enum OptKind { kOptString, kOptInt, kOptFlag, kOptAmf, kOptSocks, kOptBuffer };

struct Option {
  const char* key;
  OptKind kind;
  size_t field;  // offset in the link record, or the flag bit
};

#define LINK_FIELD(f) offsetof(RTMP_LNK, f)
const Option kOptions[] = {
    {"socks", kOptSocks, 0},
    {"app", kOptString, LINK_FIELD(app)},
    {"tcUrl", kOptString, LINK_FIELD(tcUrl)},
    {"pageUrl", kOptString, LINK_FIELD(pageUrl)},
    {"swfUrl", kOptString, LINK_FIELD(swfUrl)},
    {"flashver", kOptString, LINK_FIELD(flashVer)},
    {"conn", kOptAmf, 0},
    {"playpath", kOptString, LINK_FIELD(playpath)},
    {"playlist", kOptFlag, RTMP_LF_PLST},
    {"live", kOptFlag, RTMP_LF_LIVE},
    {"subscribe", kOptString, LINK_FIELD(subscribepath)},
    {"jtv", kOptString, LINK_FIELD(usherToken)},
    {"token", kOptString, LINK_FIELD(token)},
    {"swfVfy", kOptFlag, RTMP_LF_SWFV},
    {"swfAge", kOptInt, LINK_FIELD(swfAge)},
    {"start", kOptInt, LINK_FIELD(seekTime)},
    {"stop", kOptInt, LINK_FIELD(stopTime)},
    {"buffer", kOptBuffer, 0},
    {"timeout", kOptInt, LINK_FIELD(timeout)},
    {"pubUser", kOptString, LINK_FIELD(pubUser)},
    {"pubPasswd", kOptString, LINK_FIELD(pubPasswd)},
};
#undef LINK_FIELD

const char* const kTruthWords[] = {"1", "on", "yes", "true"};

bool IsTruth(const AmfString* arg) {
  if (arg->av_len < 1 || arg->av_len > 4) return false;
  return !strncasecmp(arg->av_val, kTruthWords[arg->av_len - 1], arg->av_len);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One `conn` value added to the innermost open object of the extras.
bool ParseAmfOption(RTMP_LNK* link, const AmfString* arg) {
  const std::string text(arg->av_val ? arg->av_val : "", arg->av_len);
  AmfProperty prop = {};
  const char* payload;
  char type;
  if (text.size() >= 2 && text[1] == ':') {
    type = text[0];
    payload = arg->av_val + 2;
  } else if (text.size() >= 3 && text[0] == 'N' && text[2] == ':') {
    if (link->edepth <= 0) return false;
    type = text[1];
    const char* name = arg->av_val + 3;
    const char* colon = static_cast<const char*>(memchr(name, ':', arg->av_len - 3));
    if (!colon) return false;
    prop.p_name = {const_cast<char*>(name), static_cast<int>(colon - name)};
    payload = colon + 1;
  } else {
    return false;
  }
  const int payload_len = static_cast<int>(arg->av_val + arg->av_len - payload);
  const std::string value(payload, payload_len);
  const bool named = prop.p_name.av_val != nullptr;
  switch (type) {
    case 'B':
      prop.p_type = AMF_BOOLEAN;
      prop.p_vu.p_number = atoi(value.c_str()) ? 1.0 : 0.0;
      break;
    case 'N':
      prop.p_type = AMF_NUMBER;
      prop.p_vu.p_number = strtod(value.c_str(), nullptr);
      break;
    case 'S':
      prop.p_type = AMF_STRING;
      prop.p_vu.p_aval = {const_cast<char*>(payload), payload_len};
      break;
    case 'Z':
      if (named) return false;
      prop.p_type = AMF_NULL;
      break;
    case 'O':
      if (!named && atoi(value.c_str()) == 0) {
        if (link->edepth <= 0) return false;
        --link->edepth;
        return true;
      }
      prop.p_type = AMF_OBJECT;
      break;
    default:
      return false;
  }
  AmfObject* obj = &link->extras;
  for (int i = 0; i < link->edepth; ++i) obj = &obj->o_props[obj->o_num - 1].p_vu.p_object;
  const int before = obj->o_num;
  AMF_AddProp(obj, &prop);
  if (obj->o_num == before) return false;
  if (prop.p_type == AMF_OBJECT) ++link->edepth;
  return true;
}

void SocksSetup(RTMP* r, const AmfString* socks) {
  free(r->Link.sockshost.av_val);
  r->Link.sockshost = {nullptr, 0};
  r->Link.socksport = 0;
  if (!socks->av_len) return;
  char* copy = static_cast<char*>(malloc(socks->av_len + 1));
  if (!copy) return;
  memcpy(copy, socks->av_val, socks->av_len);
  copy[socks->av_len] = '\0';
  char* colon = strchr(copy, ':');
  if (colon) {
    *colon = '\0';
    r->Link.socksport = static_cast<uint16_t>(atoi(colon + 1));
  } else {
    r->Link.socksport = 1080;
  }
  r->Link.sockshost = {copy, static_cast<int>(strlen(copy))};
}

uint16_t DefaultPort(int protocol) {
  if (protocol & RTMP_FEATURE_SSL) return 443;
  if (protocol & RTMP_FEATURE_HTTP) return 80;
  return 1935;
}

}  // namespace

int RTMP_ParseURL(const char* url, int* protocol, AmfString* host, unsigned int* port,
                  AmfString* playpath, AmfString* app) {
  *protocol = RTMP_PROTOCOL_RTMP;
  *port = 0;
  *playpath = {nullptr, 0};
  *app = {nullptr, 0};
  const char* p = strstr(url, "://");
  if (!p) return 0;
  const int scheme_len = static_cast<int>(p - url);
  for (int i = 0; i < 9; ++i) {
    if (static_cast<int>(strlen(kSchemeNames[i])) == scheme_len && scheme_len &&
        !strncasecmp(url, kSchemeNames[i], scheme_len)) {
      *protocol = i;
      break;
    }
  }
  p += 3;
  if (!*p) return 0;

  const char* slash = strchr(p, '/');
  const char* colon = strchr(p, ':');
  const bool has_port = colon && (!slash || colon < slash);
  const char* host_end = has_port ? colon : slash ? slash : p + strlen(p);
  const int host_len = static_cast<int>(host_end - p);
  // Control characters would reach the request heads of proxies and tunnels.
  for (const char* c = p; c < host_end; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return 0;
  }
  if (host_len < 256) *host = {const_cast<char*>(p), host_len};

  if (has_port) {
    unsigned long value = strtoul(colon + 1, nullptr, 10);
    if (value <= 65535) *port = static_cast<unsigned>(value);
  }
  if (!slash) return 1;

  const char* path = slash + 1;
  const int path_len = static_cast<int>(strlen(path));
  const char* playpath_text;
  if (strchr(url, '?') && strstr(path, "slist=")) {
    *app = {const_cast<char*>(path), path_len};
    playpath_text = strchr(path, '?');
  } else {
    int app_len;
    if (!strncmp(path, "ondemand/", 9)) {
      app_len = 8;
    } else {
      const char* s1 = strchr(path, '/');
      const char* s2 = s1 ? strchr(s1 + 1, '/') : nullptr;
      const char* s3 = s2 ? strchr(s2 + 1, '/') : nullptr;
      const char* cut = s3 ? s3 : s2 ? s2 : s1;
      app_len = cut ? static_cast<int>(cut - path) : path_len;
    }
    *app = {const_cast<char*>(path), app_len};
    playpath_text = path + app_len;
    if (*playpath_text == '/') ++playpath_text;
  }
  if (playpath_text && *playpath_text) {
    AmfString in = {const_cast<char*>(playpath_text), static_cast<int>(strlen(playpath_text))};
    RTMP_ParsePlaypath(&in, playpath);
  }
  return 1;
}

void RTMP_ParsePlaypath(AmfString* in, AmfString* out) {
  *out = {nullptr, 0};
  const char* name = in->av_val;
  int len = in->av_len;
  if (len <= 0) return;
  bool from_slist = false;
  if (name[0] == '?') {
    const std::string text(name, len);
    size_t at = text.find("slist=");
    if (at != std::string::npos) {
      from_slist = true;
      name += at + 6;
      size_t amp = text.find('&', at + 6);
      len = static_cast<int>((amp == std::string::npos ? text.size() : amp) - (at + 6));
    }
  }
  const char* q = static_cast<const char*>(memchr(name, '?', len));
  const char* ext = nullptr;
  if (q && q - name >= 4) ext = q - 4;
  else if (!q && len >= 4) ext = name + len - 4;
  const char* prefix = "";
  bool drop = false;
  if (ext) {
    if (!strncmp(ext, ".f4v", 4) || !strncmp(ext, ".mp4", 4)) {
      if (strncmp(name, "mp4:", 4)) prefix = "mp4:", drop = true;
    } else if (!strncmp(ext, ".flv", 4)) {
      drop = !from_slist;
    } else if (!strncmp(ext, ".mp3", 4)) {
      if (strncmp(name, "mp3:", 4)) prefix = "mp3:", drop = true;
    }
  }
  char* buf = static_cast<char*>(malloc(len + 5));
  if (!buf) return;
  char* o = buf;
  for (const char* s = prefix; *s;) *o++ = *s++;
  for (const char* p = name; p < name + len;) {
    if (drop && p == ext) {
      p += 4;
      continue;
    }
    if (*p == '%' && p + 2 < name + len && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      *o++ = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
      p += 3;
      continue;
    }
    *o++ = *p++;
  }
  *o = '\0';
  *out = {buf, static_cast<int>(o - buf)};
}

int RTMP_SetOpt(RTMP* r, const AmfString* opt, AmfString* arg) {
  for (const Option& o : kOptions) {
    if (static_cast<int>(strlen(o.key)) != opt->av_len ||
        strncasecmp(opt->av_val, o.key, opt->av_len))
      continue;
    char* link = reinterpret_cast<char*>(&r->Link);
    const std::string value(arg->av_val ? arg->av_val : "", arg->av_len);
    switch (o.kind) {
      case kOptString:
        *reinterpret_cast<AmfString*>(link + o.field) = *arg;
        return 1;
      case kOptInt:
        *reinterpret_cast<int*>(link + o.field) = static_cast<int>(strtol(value.c_str(), nullptr, 0));
        return 1;
      case kOptBuffer:
        r->m_nBufferMS = static_cast<int>(strtol(value.c_str(), nullptr, 0));
        return 1;
      case kOptFlag:
        if (IsTruth(arg)) r->Link.lFlags |= static_cast<int>(o.field);
        return 1;
      case kOptSocks:
        SocksSetup(r, arg);
        return 1;
      case kOptAmf:
        return ParseAmfOption(&r->Link, arg) ? 1 : 0;
    }
  }
  return 0;
}

int RTMP_SetupURL(RTMP* r, char* url) {
  char* options = strchr(url, ' ');
  if (options) *options++ = '\0';

  unsigned int port = 0;
  if (!RTMP_ParseURL(url, &r->Link.protocol, &r->Link.hostname, &port, &r->Link.playpath0,
                     &r->Link.app))
    return 0;
  r->Link.port = static_cast<uint16_t>(port);
  r->Link.playpath = r->Link.playpath0;
  printf("protocol:%d\n", r->Link.protocol);
  printf("hostname:%.*s\n", r->Link.hostname.av_len, r->Link.hostname.av_val ? r->Link.hostname.av_val : "");
  printf("port:%u\n", port);

  AmfString none = {nullptr, 0};
  SocksSetup(r, &none);
  for (char* p = options; p && *p;) {
    char* eq = strchr(p, '=');
    if (!eq) break;
    AmfString key = {p, static_cast<int>(eq - p)};
    char* value = eq + 1;
    char* space = strchr(value, ' ');
    char* next = nullptr;
    if (space) {
      *space = '\0';
      next = space + 1;
      while (*next == ' ') ++next;
    }
    // Backslash escapes decoded in place.
    char* out = value;
    for (char* in = value; *in;) {
      if (*in == '\\') {
        if (!in[1] || !in[2]) return 0;
        int hi = HexValue(in[1]), lo = HexValue(in[2]);
        if (hi >= 0 && lo >= 0) {
          *out++ = static_cast<char>(hi * 16 + lo);
          in += 3;
          continue;
        }
      }
      *out++ = *in++;
    }
    AmfString arg = {value, static_cast<int>(out - value)};
    *out = '\0';
    if (!RTMP_SetOpt(r, &key, &arg)) return 0;
    p = next;
  }

  if (!r->Link.port) r->Link.port = DefaultPort(r->Link.protocol);
  if (!r->Link.tcUrl.av_len) {
    const size_t url_len = strlen(url);
    RTMP_LNK& l = r->Link;
    if (l.app.av_len && l.app.av_val >= url && l.app.av_val < url + url_len) {
      l.tcUrl = {url, static_cast<int>(l.app.av_val + l.app.av_len - url)};
    } else if (l.app.av_len) {
      const int size = l.app.av_len + l.hostname.av_len + 17;
      char* buf = static_cast<char*>(malloc(size));
      if (buf) {
        const int n = snprintf(buf, size, "%s://%.*s:%d/%.*s", kSchemeNames[(l.protocol & 0x0f) < 9 ? l.protocol & 0x0f : 0],
                               l.hostname.av_len, l.hostname.av_val ? l.hostname.av_val : "",
                               l.port, l.app.av_len, l.app.av_val);
        l.tcUrl = {buf, n < size ? n : size - 1};
        l.lFlags |= RTMP_LF_FTCU;
      }
    } else {
      l.tcUrl = {url, static_cast<int>(url_len)};
    }
  }
  return 1;
}

void RTMP_SetupStream(RTMP* r, int protocol, AmfString* host, unsigned int port,
                      AmfString* sockshost, AmfString* playpath, AmfString* tcUrl,
                      AmfString* swfUrl, AmfString* pageUrl, AmfString* app, AmfString* auth,
                      AmfString* swfSHA256Hash, uint32_t swfSize, AmfString* flashVer,
                      AmfString* subscribepath, AmfString* usherToken, int dStart, int dStop,
                      int bLiveStream, long timeout) {
  static char default_flash_ver[] = "MAC 10,0,32,18";
  RTMP_LNK& l = r->Link;
  l.protocol = protocol;
  l.hostname = *host;
  l.port = static_cast<uint16_t>(port ? port : DefaultPort(protocol));
  SocksSetup(r, sockshost);
  auto set = [](AmfString* dst, AmfString* src) {
    if (src && src->av_len) *dst = *src;
  };
  set(&l.playpath, playpath);
  set(&l.tcUrl, tcUrl);
  set(&l.swfUrl, swfUrl);
  set(&l.pageUrl, pageUrl);
  set(&l.app, app);
  if (auth && auth->av_len) {
    l.auth = *auth;
    l.lFlags |= RTMP_LF_AUTH;
  }
  l.flashVer = flashVer && flashVer->av_len ? *flashVer
                                            : AmfString{default_flash_ver, sizeof default_flash_ver - 1};
  set(&l.subscribepath, subscribepath);
  set(&l.usherToken, usherToken);
  if (swfSHA256Hash && swfSHA256Hash->av_len == 32 && swfSize) {
    memcpy(l.SWFHash, swfSHA256Hash->av_val, 32);
    l.SWFSize = swfSize;
  }
  l.seekTime = dStart;
  l.stopTime = dStop;
  if (bLiveStream) l.lFlags |= RTMP_LF_LIVE;
  l.timeout = static_cast<int>(timeout);
}
