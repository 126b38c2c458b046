// URL and options: one table of URLs with their link parameters, then the
// option grammar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/amf_test_util.h"
#include "zorvik/rtmp/tests/session_fixture.h"

using namespace zorvik_rtmp_test;

namespace {

struct UrlCase {
  std::string url;
  int ok;
  int protocol;
  std::string host;
  int port;
  std::string app;
  std::string playpath;
  std::string tc_url;
  int flags;
  int buffer_ms;
};

TEST(RtmpUrl, Table) {
  const std::vector<UrlCase> cases = {
      {"rtmp://host/live/abc", 1, 0, "host", 1935, "live", "abc", "rtmp://host/live", 0, 30000},
      {"rtmps://secure.example/app", 1, 4, "secure.example", 443, "app", "",
       "rtmps://secure.example/app", 0, 30000},
      {"rtmpt://h:8080/app/inst/name.mp4", 1, 1, "h", 8080, "app/inst", "mp4:name",
       "rtmpt://h:8080/app/inst", 0, 30000},
      {"rtmp://h/a/b/c/d", 1, 0, "h", 1935, "a/b/c", "d", "rtmp://h/a/b/c", 0, 30000},
      {"RTMPE://h/app/x.f4v", 1, 2, "h", 1935, "app", "mp4:x", "RTMPE://h/app", 0, 30000},
      {"rtmpte://h/app/s", 1, 3, "h", 80, "app", "s", "rtmpte://h/app", 0, 30000},
      {"rtmpts://h/app/s", 1, 5, "h", 443, "app", "s", "rtmpts://h/app", 0, 30000},
      {"rtmfp://h/app/s", 1, 8, "h", 1935, "app", "s", "rtmfp://h/app", 0, 30000},
      {"foo://h/app/s", 1, 0, "h", 1935, "app", "s", "foo://h/app", 0, 30000},
      {"rtmp://h:99999/app", 1, 0, "h", 1935, "app", "", "rtmp://h:99999/app", 0, 30000},
      {"rtmp://h/ondemand/x/y", 1, 0, "h", 1935, "ondemand", "x/y", "rtmp://h/ondemand", 0, 30000},
      {"rtmp://h/app/my%20clip.flv", 1, 0, "h", 1935, "app", "my clip", "rtmp://h/app", 0, 30000},
      {"rtmp://h/app/song.mp3", 1, 0, "h", 1935, "app", "mp3:song", "rtmp://h/app", 0, 30000},
      {"rtmp://h/app/mp4:x.mp4", 1, 0, "h", 1935, "app", "mp4:x.mp4", "rtmp://h/app", 0, 30000},
      {"rtmp://h", 1, 0, "h", 1935, "", "", "rtmp://h", 0, 30000},
      {"rtmp://h/app live=1", 1, 0, "h", 1935, "app", "", "rtmp://h/app", RTMP_LF_LIVE, 30000},
      {"rtmp://h/app live=0", 1, 0, "h", 1935, "app", "", "rtmp://h/app", 0, 30000},
      {"rtmp://h/app live=TRUE playlist=Yes swfVfy=on", 1, 0, "h", 1935, "app", "",
       "rtmp://h/app", RTMP_LF_LIVE | RTMP_LF_PLST | RTMP_LF_SWFV, 30000},
      {"rtmp://h/app live=tru", 1, 0, "h", 1935, "app", "", "rtmp://h/app", 0, 30000},
      {"rtmp://h/app buffer=5000", 1, 0, "h", 1935, "app", "", "rtmp://h/app", 0, 5000},
      {"rtmp://h/app buffer=0x10", 1, 0, "h", 1935, "app", "", "rtmp://h/app", 0, 16},
      {"rtmp://h/app  live=1", 0, 0, "", 0, "", "", "", 0, 30000},  // key " live"
      {"rtmp://h/app buffer=010   live=1", 1, 0, "h", 1935, "app", "", "rtmp://h/app",
       RTMP_LF_LIVE, 8},
      {"rtmp://h/app playpath=a\\20b", 1, 0, "h", 1935, "app", "a b", "rtmp://h/app", 0, 30000},
      {"rtmp://h/x app=other", 1, 0, "h", 1935, "other", "", "rtmp://h:1935/other", RTMP_LF_FTCU,
       30000},
      {"rtmps://h/x app=other", 1, 4, "h", 443, "other", "", "rtmps://h:443/other", RTMP_LF_FTCU,
       30000},
      {"rtmp://h/app tcUrl=rtmp://elsewhere/a", 1, 0, "h", 1935, "app", "", "rtmp://elsewhere/a",
       0, 30000},
      {"rtmp://h/app bogus=1", 0, 0, "", 0, "", "", "", 0, 30000},
      {"rtmp://h/app playpath=a\\2", 0, 0, "", 0, "", "", "", 0, 30000},
      {"host/app", 0, 0, "", 0, "", "", "", 0, 30000},
      {"rtmp://", 0, 0, "", 0, "", "", "", 0, 30000},
      {"rtmp://h\r\nX: y/app", 0, 0, "", 0, "", "", "", 0, 30000},
  };
  for (const auto& c : cases) {
    Session s = NewSession();
    std::vector<char> text(c.url.begin(), c.url.end());
    text.push_back('\0');
    const int ok = RTMP_SetupURL(s.get(), text.data());
    ASSERT_EQ(ok, c.ok) << c.url;
    if (!ok) continue;
    const RTMP_LNK& l = s->Link;
    EXPECT_EQ(l.protocol, c.protocol) << c.url;
    EXPECT_EQ(ToString(l.hostname), c.host) << c.url;
    EXPECT_EQ(l.port, c.port) << c.url;
    EXPECT_EQ(ToString(l.app), c.app) << c.url;
    EXPECT_EQ(ToString(l.playpath), c.playpath) << c.url;
    EXPECT_EQ(ToString(l.tcUrl), c.tc_url) << c.url;
    EXPECT_EQ(l.lFlags, c.flags) << c.url;
    EXPECT_EQ(s->m_nBufferMS, c.buffer_ms) << c.url;
    RTMP_Close(s.get());  // owned texts go; the record is reusable
    EXPECT_EQ(l.lFlags & RTMP_LF_FTCU, 0) << c.url;
  }
}

TEST(RtmpUrl, ConnObjectsAndSocks) {
  Session s = NewSession();
  char url[] = "rtmp://h/app conn=O:1 conn=NS:k:v conn=NN:n:2.5 conn=O:0 conn=B:1 conn=Z: "
               "conn=S:a\\20b socks=proxy.local:1081 start=1500 stop=0x20 timeout=7 "
               "pubUser=u pubPasswd=p jtv=t subscribe=sub flashver=F pageUrl=P swfUrl=W "
               "token=K swfAge=3";
  ASSERT_EQ(RTMP_SetupURL(s.get(), url), 1);
  const RTMP_LNK& l = s->Link;
  ASSERT_EQ(l.extras.o_num, 4);
  EXPECT_EQ(l.extras.o_props[0].p_type, AMF_OBJECT);
  const AmfObject& inner = l.extras.o_props[0].p_vu.p_object;
  ASSERT_EQ(inner.o_num, 2);
  EXPECT_EQ(ToString(inner.o_props[0].p_name), "k");
  EXPECT_EQ(ToString(inner.o_props[0].p_vu.p_aval), "v");
  EXPECT_EQ(inner.o_props[1].p_vu.p_number, 2.5);
  EXPECT_EQ(l.extras.o_props[1].p_type, AMF_BOOLEAN);
  EXPECT_EQ(l.extras.o_props[2].p_type, AMF_NULL);
  EXPECT_EQ(ToString(l.extras.o_props[3].p_vu.p_aval), "a b");
  EXPECT_EQ(l.edepth, 0);
  EXPECT_EQ(ToString(l.sockshost), "proxy.local");
  EXPECT_EQ(l.socksport, 1081);
  EXPECT_EQ(l.seekTime, 1500);
  EXPECT_EQ(l.stopTime, 32);
  EXPECT_EQ(l.timeout, 7);
  EXPECT_EQ(l.swfAge, 3);
  EXPECT_EQ(ToString(l.pubUser) + ToString(l.pubPasswd) + ToString(l.usherToken) +
                ToString(l.subscribepath) + ToString(l.flashVer) + ToString(l.pageUrl) +
                ToString(l.swfUrl) + ToString(l.token),
            "uptsubFPWK");
}

TEST(RtmpUrl, RefusedConnValues) {
  for (const char* opt : {"conn=NS:k:v", "conn=X:1", "conn=O:0", "conn=NS:k", "conn=S"}) {
    Session s = NewSession();
    std::string text = std::string("rtmp://h/app ") + opt;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    EXPECT_EQ(RTMP_SetupURL(s.get(), buf.data()), 0) << opt;
  }
  Session s = NewSession();
  char socks[] = "rtmp://h/app socks=onlyhost";
  ASSERT_EQ(RTMP_SetupURL(s.get(), socks), 1);
  EXPECT_EQ(s->Link.socksport, 1080);
}

TEST(RtmpUrl, SlistPlaypath) {
  AmfString in = AMF_STR("?slist=mp4:a.mp4&x=1");
  AmfString out;
  RTMP_ParsePlaypath(&in, &out);
  EXPECT_EQ(ToString(out), "mp4:a.mp4");
  free(out.av_val);
  AmfString flv = AMF_STR("?slist=clip.flv");
  RTMP_ParsePlaypath(&flv, &out);
  EXPECT_EQ(ToString(out), "clip.flv");  // an slist name keeps .flv
  free(out.av_val);
}

}  // namespace
