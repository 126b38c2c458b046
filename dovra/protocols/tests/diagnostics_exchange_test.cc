// The diagnostics' exchange pieces: the chunk readers fed at every split
// point, the byte queue, the address helpers and the asynchronous resolver,
// and the exchange wrapper against real peers on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/protocols/address_lookup.h"
#include "dovra/protocols/base_net_wrapper.h"
#include "dovra/protocols/chunk_parsers.h"
#include "dovra/protocols/platform/host_helpers.h"
#include "dovra/protocols/queue_buffer.h"
#include "testing/support/child_process.h"
#include "zorvik/net/tests/tls_peers.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Feeds `stream` in two chunks split at every position (and whole), handing
// each split's outcome to `check`.
void AtEverySplit(const Bytes& stream, const std::function<void(const std::vector<Bytes>&, size_t)>& check) {
  for (size_t split = 0; split <= stream.size(); ++split) {
    std::vector<Bytes> chunks;
    if (split > 0) chunks.emplace_back(stream.begin(), stream.begin() + split);
    if (split < stream.size()) chunks.emplace_back(stream.begin() + split, stream.end());
    check(chunks, split);
  }
}

TEST(ChunkParsersTest, JitterSamplesAreTheValuesBeforeEachDrop) {
  const struct {
    std::string chunk;
    std::vector<int32_t> samples;
    bool read;
  } cases[] = {
      {"5 7 9 3 4 8 2 ", {9, 8}, true},
      {"5 7 9 3 4 8 2", {9}, true},  // the last token is never read
      {"HTTP/1.1 200 OK 9 3 ", {}, false},
      {"Date: 9 3 1 ", {}, false},
      {"12345", {}, false},  // no space
      {"9 ", {}, false},     // shorter than 4 bytes
      {"9 99999999999 3 ", {2147483647}, true},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> samples;
    const Bytes bytes = ToBytes(c.chunk);
    EXPECT_EQ(c.read, dovra::ParseJitterChunk(bytes.data(), bytes.size(), &samples)) << c.chunk;
    EXPECT_EQ(c.samples, samples) << c.chunk;
  }
}

// A second reading of the jitter rules, written apart from the parser.
std::vector<int32_t> JitterModel(const std::string& chunk) {
  if (chunk.size() < 4 || chunk.find("HTTP") != std::string::npos || chunk.find("Date") != std::string::npos)
    return {};
  std::vector<int32_t> values;
  std::string token;
  for (char c : chunk) {
    if (c == ' ') {
      values.push_back(token.empty() ? 0 : std::stoi(token));
      token.clear();
    } else {
      token += c;
    }
  }
  std::vector<int32_t> samples;
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] < values[i - 1]) samples.push_back(values[i - 1]);
  }
  if (!values.empty() && values[0] < 0) samples.insert(samples.begin(), 0);
  return samples;
}

TEST(ChunkParsersTest, JitterAtEverySplit) {
  // Each chunk starts a new sequence, so a split can only change which drops
  // are seen; every split gives what each piece gives on its own.
  const Bytes stream = ToBytes("15 27 9 33 41 8 12 7 30 ");
  AtEverySplit(stream, [](const std::vector<Bytes>& chunks, size_t split) {
    std::vector<int32_t> samples, expected;
    for (const Bytes& chunk : chunks) {
      dovra::ParseJitterChunk(chunk.data(), chunk.size(), &samples);
      const std::vector<int32_t> part = JitterModel(std::string(chunk.begin(), chunk.end()));
      expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(expected, samples) << split;
  });
}

TEST(ChunkParsersTest, PayloadAtEverySplit) {
  const Bytes core = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3, 'A', 'B', 'C'};
  // Chunks under 4 bytes are ignored: a 4-byte lead and tail keep both
  // pieces of every split of the core long enough. The tail comes after the
  // announced length and is ignored.
  Bytes stream = ToBytes("lead");
  stream.insert(stream.end(), core.begin(), core.end());
  stream.insert(stream.end(), {'t', 'a', 'i', 'l'});
  for (size_t split = 4; split <= 4 + core.size(); ++split) {
    dovra::PayloadParser parser;
    EXPECT_TRUE(parser.Feed(stream.data(), split));
    EXPECT_TRUE(parser.Feed(stream.data() + split, stream.size() - split));
    EXPECT_EQ(0, parser.Status()) << split;
    EXPECT_EQ(3, parser.parsed_size()) << split;
    EXPECT_EQ(ToBytes("ABC"), parser.payload()) << split;
  }
  dovra::PayloadParser cut;
  cut.Feed(core.data(), 9);  // cut after the 'A'
  EXPECT_EQ(3, cut.Status());
  EXPECT_EQ(1, cut.parsed_size());
  dovra::PayloadParser none;
  const Bytes plain = ToBytes("no marker here");
  none.Feed(plain.data(), plain.size());
  EXPECT_EQ(2, none.Status());
  dovra::PayloadParser short_chunk;
  EXPECT_FALSE(short_chunk.Feed(core.data(), 3));
  EXPECT_EQ(2, short_chunk.Status());
}

TEST(ChunkParsersTest, PayloadBeyondTheCapIsDropped) {
  Bytes stream = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
  dovra::PayloadParser parser;
  parser.Feed(stream.data(), stream.size());
  const Bytes block(1 << 20, 'a');
  for (int i = 0; i < 20; ++i) parser.Feed(block.data(), block.size());
  EXPECT_EQ(dovra::PayloadParser::kMaxPayload, parser.payload().size());
  EXPECT_EQ(3, parser.Status());
}

TEST(ChunkParsersTest, AddressListAtEverySplit) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nDate: Thu, 17 Dec 2026 10:00:00 GMT\r\n\r\nTW:1,10.0.0.5:443\nJP:12,10.0.0.6:80\r\n"
      "US:123,10.0.0.7:443\nXX:1,no-port\n";
  // Split points that fall inside a line make two partial lines; the reader
  // sees chunks as they come, so only splits at line ends keep the list.
  const Bytes stream = ToBytes(answer);
  AtEverySplit(stream, [&](const std::vector<Bytes>& chunks, size_t split) {
    std::list<std::string> addresses;
    for (const Bytes& chunk : chunks) dovra::ParseAddressListChunk(chunk.data(), chunk.size(), &addresses);
    const bool at_line_end = split == 0 || split == stream.size() || stream[split - 1] == '\n';
    if (at_line_end) {
      EXPECT_EQ((std::list<std::string>{"10.0.0.5", "10.0.0.6"}), addresses) << split;
    }
    EXPECT_LE(addresses.size(), 3u) << split;
  });
}

TEST(ChunkParsersTest, HealthPageAtEverySplit) {
  const std::string page =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head><title>Relay Health Check</title></head>"
      "<body>OK</body></html>";
  AtEverySplit(ToBytes(page), [](const std::vector<Bytes>& chunks, size_t split) {
    dovra::HealthPageParser parser;
    for (const Bytes& chunk : chunks) parser.Feed(chunk.data(), chunk.size());
    EXPECT_EQ(3, parser.state()) << split;
  });
  // The body in a later chunk than the title.
  dovra::HealthPageParser later;
  const Bytes head = ToBytes("HTTP/1.1 200 OK\r\n\r\n<title>x Health Check</title>");
  const Bytes filler = ToBytes("<p>padding</p>");
  const Bytes body = ToBytes("<body>OK</body>");
  EXPECT_EQ(2, later.Feed(head.data(), head.size()));
  EXPECT_EQ(2, later.Feed(filler.data(), filler.size()));
  EXPECT_EQ(3, later.Feed(body.data(), body.size()));
  // Without the title the page never passes state 1.
  dovra::HealthPageParser untitled;
  const Bytes plain = ToBytes("HTTP/1.1 200 OK\r\n\r\n<body>OK</body>");
  EXPECT_EQ(1, untitled.Feed(plain.data(), plain.size()));
  EXPECT_EQ(1, untitled.Feed(plain.data(), plain.size()));
  // An error answer stays at 0.
  dovra::HealthPageParser missing;
  const Bytes not_found = ToBytes("HTTP/1.1 404 Not Found\r\n\r\n<title>x Health Check</title><body>OK</body>");
  EXPECT_EQ(0, missing.Feed(not_found.data(), not_found.size()));
}

TEST(ChunkParsersTest, SuccessLine) {
  const struct {
    std::string chunk;
    bool found;
  } cases[] = {{"HTTP/1.1 200 OK\r\n", true}, {"xxHTTP/1.1 200", true}, {"HTTP/1.1 20", false},
               {"HTTP/1.1 404 Not Found", false}, {"HTTP/1.0 200 OK", false}};
  for (const auto& c : cases) {
    const Bytes bytes = ToBytes(c.chunk);
    EXPECT_EQ(c.found, dovra::ChunkHasSuccessLine(bytes.data(), bytes.size())) << c.chunk;
  }
}

TEST(QueueBufferTest, NeverWrapsUntilFlush) {
  bool ok = false;
  CQueueBuffer queue(8, &ok);
  ASSERT_TRUE(ok);
  const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char out[8] = {};
  EXPECT_EQ(5u, queue.write(in, 5));
  EXPECT_EQ(0u, queue.write(in, 4));  // 3 bytes left after the write offset
  EXPECT_EQ(5u, queue.read(out, 5));
  EXPECT_EQ(0, memcmp(in, out, 5));
  EXPECT_EQ(3u, queue.write(in + 5, 3));
  EXPECT_EQ(0u, queue.write(in, 1));  // the write offset is at the end
  EXPECT_EQ(3u, queue.read(out, 3));
  EXPECT_EQ(0, memcmp(in + 5, out, 3));
  EXPECT_EQ(0u, queue.write(in, 1));
  EXPECT_EQ(0u, queue.read(out, 1));
  queue.flush();
  EXPECT_EQ(1u, queue.write(in, 1));
  EXPECT_EQ(0u, queue.write(nullptr, 1));
  EXPECT_EQ(0u, queue.write(in, 0));
  EXPECT_EQ(0u, queue.read(nullptr, 1));
}

std::string PythonAddress(const std::string& host) {
  const std::string script =
      "import socket,sys\n"
      "print(socket.getaddrinfo(sys.argv[1], None, socket.AF_INET, socket.SOCK_STREAM)[0][4][0])\n";
  std::string out = vx_testing::RunWithInput({vx_testing::PythonPath(), "-c", script, host}, "");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(AddressLookupTest, NamesAndUrls) {
  EXPECT_EQ(PythonAddress("localhost"), _hostNametoIP("localhost"));
  EXPECT_FALSE(_hostNametoIP("localhost").empty());
  EXPECT_EQ("10.1.2.3", _hostNametoIP("10.1.2.3"));
  EXPECT_EQ("", _hostNametoIP("no-such-host.invalid"));
  const std::string local = _hostNametoIP("localhost");
  EXPECT_EQ("https://" + local + ":443/path", _domainNametoIP("https://localhost:443/path"));
  EXPECT_EQ("http://" + local, _domainNametoIP("http://localhost"));
  EXPECT_EQ("", _domainNametoIP("https://no-such-host.invalid:443/x"));
  EXPECT_EQ("", _domainNametoIP(""));
}

TEST(AddressLookupTest, ThirtyPendingConversionsFillEverySlot) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int inside = 0;
  CAsyncGetAddr resolver([&](const std::string& url) {
    std::unique_lock<std::mutex> lock(mutex);
    ++inside;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return url == "bad" ? std::string() : "done:" + url;
  });
  std::vector<int32_t> slots;
  for (int i = 0; i < CAsyncGetAddr::kSlots; ++i) slots.push_back(resolver.ConvertToIP2(i == 7 ? "bad" : "u" + std::to_string(i)));
  for (int i = 0; i < CAsyncGetAddr::kSlots; ++i) EXPECT_EQ(i, slots[i]);
  EXPECT_EQ(-1, resolver.ConvertToIP2("one too many"));
  EXPECT_EQ("", resolver.GetIndex(0));  // pending
  EXPECT_EQ("", resolver.GetIndex(-1));
  EXPECT_EQ("", resolver.GetIndex(30));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside == CAsyncGetAddr::kSlots; }));
    release = true;
    changed.notify_all();
  }
  for (int i = 0; i < CAsyncGetAddr::kSlots; ++i) {
    std::string result;
    for (int tries = 0; tries < 30000 && (result = resolver.GetIndex(i)).empty(); ++tries) mySleep(1);
    EXPECT_EQ(i == 7 ? "failed" : "done:u" + std::to_string(i), result);
  }
  // Every slot is free again; the cursor has wrapped to 0.
  EXPECT_EQ(0, resolver.ConvertToIP2("again"));
  for (int tries = 0; tries < 30000 && resolver.GetIndex(0) != "done:again"; ++tries) mySleep(1);
  EXPECT_EQ("done:again", resolver.GetIndex(0));
}

TEST(HostHelpersTest, ProcessorsAndTicks) {
  const std::string nproc = vx_testing::RunWithInput({"/usr/bin/getconf", "_NPROCESSORS_ONLN"}, "");
  EXPECT_EQ(static_cast<uint32_t>(std::stoul(nproc)), get_hardware_concurrency());
  const int64_t before = myGetTickCount();
  mySleep(20);
  EXPECT_GE(myGetTickCount() - before, 20);
  std::string out = "kept";
  GetEnvVars(L"HOME", out);
  EXPECT_EQ("kept", out);
}

// Over TLS the wrapper checks the certificate against the service's name:
// a certificate of the test CA for that name connects; one of another CA, or
// for another name, does not.
TEST(BaseNetWrapperTest, TlsChecksTheServiceName) {
  zorvik_net_test::TestPki pki;
  pki.Issue("good", "localhost");
  pki.Issue("untrusted", "localhost", /*by_untrusted=*/true);
  pki.Issue("other", "other.test");
  dovra::net::SetDefaultTLSCAFile(pki.ca().c_str());
  const struct {
    const char* cert;
    bool connected;
  } cases[] = {{"good", true}, {"untrusted", false}, {"other", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    auto server = zorvik_net_test::StartPeer("/usr/bin/openssl s_server -accept 127.0.0.1:@PORT@ -www -cert " +
                                                 pki.cert(c.cert) + " -key " + pki.key(c.cert) + pki.EndlessStdin(),
                                             "ACCEPT");
    ASSERT_TRUE(server);
    bool connected = !c.connected;
    BaseNetWrapper wrapper("ClientMsg", "127.0.0.1", server->port(), true, &connected, nullptr, "localhost");
    EXPECT_EQ(c.connected, connected);
    EXPECT_EQ(c.connected, wrapper.IsSenderAlive());
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    EXPECT_EQ(c.connected ? static_cast<int32_t>(request.size()) : 0,
              wrapper.Send(reinterpret_cast<const unsigned char*>(request.data()), request.size()));
  }
  dovra::net::SetDefaultTLSCAFile(nullptr);
}

}  // namespace
