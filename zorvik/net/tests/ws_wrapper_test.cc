// The kernel's WebSocket client as other modules use it: Zorvik.so loaded
// with dlopen, CreateWebSocketWrapper found with dlsym, against a
// python3-websockets echo peer on loopback (TLS with a test CA).
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/child_process.h"
#include "testing/support/loopback_ports.h"
#include "testing/support/test_paths.h"
#include "zorvik/net/tests/tls_peers.h"
#include "zorvik/net/websocket_wrapper_api.h"

namespace zorvik_net_test {
namespace {

struct Event {
  EWebSocketWrapper_NotifyID id;
  unsigned a;
  std::string data;
};

class Events {
 public:
  static void Notify(void* context, EWebSocketWrapper_NotifyID id, unsigned a, unsigned, void* p) {
    auto* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    Event e{id, a, {}};
    if (id == WSW_NOTIFY_DATA) e.data.assign(static_cast<char*>(p), a);
    self->events_.push_back(e);
    if (self->on_event) self->on_event(e);
    self->changed_.notify_all();
  }
  // Waits (generously) until n events came.
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return events_.size() >= n; });
  }
  std::vector<Event> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::function<void(const Event&)> on_event;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

class WsWrapperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    // The certificate names the address the URL uses.
    pki_->Issue("server", "localhost,IP:127.0.0.1");
    // The kernel checks servers against the default store; the test CA is it.
    setenv("SSL_CERT_FILE", pki_->ca().c_str(), 1);
    kernel_ = dlopen(vx_testing::BinaryPath(ZORVIK_SO).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kernel_, nullptr) << dlerror();
    create_ = reinterpret_cast<CreateWebSocketWrapperFunc>(dlsym(kernel_, "CreateWebSocketWrapper"));
    ASSERT_NE(create_, nullptr);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    delete pki_;
  }

  void SetUp() override {
    wrapper_ = create_();
    ASSERT_NE(wrapper_, nullptr);
    ASSERT_EQ(wrapper_->SetCallback(&Events::Notify, &events_), 0);
  }
  void TearDown() override {
    if (wrapper_) wrapper_->ReleaseWSWrapper();
  }

  std::unique_ptr<Peer> StartEcho() {
    return StartPeer("/usr/bin/python3 " + vx_testing::SourceDir() + "/testing/ws_peer/ws_peer.py echo --port @PORT@" +
                         " --cert " + pki_->cert("server") + " --key " + pki_->key("server"),
                     "ready @PORT@");
  }
  static std::string Url(uint16_t port) { return "wss://127.0.0.1:" + std::to_string(port) + "/live"; }
  // From the test thread: a notification still running on the wrapper's
  // thread (its event already recorded) makes ConnectTo answer "in
  // notification"; the test means the call after it.
  int Connect(const std::string& url) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int result;
    while ((result = wrapper_->ConnectTo(const_cast<char*>(url.c_str()))) == kWSWrapperInNotification &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return result;
  }

  static TestPki* pki_;
  static void* kernel_;
  static CreateWebSocketWrapperFunc create_;
  Events events_;
  IWebSocketWrapper* wrapper_ = nullptr;
};
TestPki* WsWrapperTest::pki_ = nullptr;
void* WsWrapperTest::kernel_ = nullptr;
CreateWebSocketWrapperFunc WsWrapperTest::create_ = nullptr;

TEST_F(WsWrapperTest, EchoOverWssThenNothingAfterCloseConnect) {
  auto peer = StartEcho();
  ASSERT_TRUE(peer);
  ASSERT_EQ(Connect(Url(peer->port())), 0);
  ASSERT_TRUE(events_.WaitForCount(1));
  EXPECT_EQ(events_.Get()[0].id, WSW_NOTIFY_CONNECTED);
  ASSERT_EQ(events_.Get()[0].a, 1u);
  EXPECT_TRUE(peer->WaitForOutput("request /live"));
  // A notification may send; the echo of this first message asks for a second.
  events_.on_event = [&](const Event& e) {
    if (e.id == WSW_NOTIFY_DATA && e.data == "hello") {
      unsigned char again[] = "again";
      EXPECT_TRUE(wrapper_->SendMsg(again, 5));
      EXPECT_EQ(wrapper_->CloseConnect(), 2);
    }
  };
  unsigned char hello[] = "hello";
  ASSERT_TRUE(wrapper_->SendMsg(hello, 5));
  ASSERT_TRUE(events_.WaitForCount(3));
  auto events = events_.Get();
  EXPECT_EQ(events[1].id, WSW_NOTIFY_DATA);
  EXPECT_EQ(events[1].data, "hello");
  EXPECT_EQ(events[2].data, "again");
  EXPECT_EQ(wrapper_->CloseConnect(), 0);
  const size_t after = events_.Get().size();
  // The peer sees the close and ends the connection; still no notice comes.
  EXPECT_TRUE(peer->WaitForOutput("closed"));
  EXPECT_EQ(events_.Get().size(), after);
  // Sending now fails and says closed, on this thread.
  EXPECT_FALSE(wrapper_->SendMsg(hello, 5));
  ASSERT_EQ(events_.Get().size(), after + 1);
  EXPECT_EQ(events_.Get().back().id, WSW_NOTIFY_CLOSED);
}

TEST_F(WsWrapperTest, RefusalsAndFailedConnects) {
  unsigned char byte = 1;
  EXPECT_FALSE(wrapper_->SendMsg(&byte, 1));
  ASSERT_TRUE(events_.WaitForCount(1));
  EXPECT_EQ(events_.Get()[0].id, WSW_NOTIFY_CLOSED);
  EXPECT_FALSE(wrapper_->SendMsg(nullptr, 1));
  EXPECT_EQ(wrapper_->ConnectTo(nullptr), 1);
  for (const char* url : {"127.0.0.1:80/", "wss://", "wss://h:123456/x", "ws://h:12x/"}) {
    EXPECT_EQ(Connect(url), 1) << url;
  }
  EXPECT_EQ(Connect("wss://" + std::string(200, 'h') + "/"), 1);
  EXPECT_EQ(Connect("ws://h/" + std::string(204, 'p')), 1);

  vx_testing::RefusingLoopbackPort refusing;
  ASSERT_EQ(Connect(Url(refusing.port())), 0);
  ASSERT_TRUE(events_.WaitForCount(2));
  EXPECT_EQ(events_.Get()[1].id, WSW_NOTIFY_CONNECTED);
  EXPECT_EQ(events_.Get()[1].a, 0u);
}

TEST_F(WsWrapperTest, RefusedTransportIsReplacedForTheNextConnect) {
  auto peer = StartEcho();
  ASSERT_TRUE(peer);
  EXPECT_EQ(Connect("wss://" + std::string(199, 'h') + ":" + std::to_string(peer->port()) + "/live"), 1);
  ASSERT_EQ(Connect(Url(peer->port())), 0);
  ASSERT_TRUE(events_.WaitForCount(1));
  EXPECT_EQ(events_.Get()[0].id, WSW_NOTIFY_CONNECTED);
  EXPECT_EQ(events_.Get()[0].a, 1u);
}

// A ConnectTo while connected is the wrong state: refused, and the live
// connection goes on as before.
TEST_F(WsWrapperTest, ConnectToWhileConnectedIsRefusedAndTheConnectionLives) {
  auto peer = StartEcho();
  ASSERT_TRUE(peer);
  ASSERT_EQ(Connect(Url(peer->port())), 0);
  ASSERT_TRUE(events_.WaitForCount(1));
  ASSERT_EQ(events_.Get()[0].id, WSW_NOTIFY_CONNECTED);
  ASSERT_EQ(events_.Get()[0].a, 1u);
  EXPECT_EQ(Connect(Url(peer->port())), 1);
  unsigned char hello[] = "hello";
  ASSERT_TRUE(wrapper_->SendMsg(hello, 5));
  ASSERT_TRUE(events_.WaitForCount(2));
  const std::vector<Event> events = events_.Get();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].id, WSW_NOTIFY_DATA);
  EXPECT_EQ(events[1].data, "hello");
  // Closed, it connects again.
  EXPECT_EQ(wrapper_->CloseConnect(), 0);
  ASSERT_EQ(Connect(Url(peer->port())), 0);
  ASSERT_TRUE(events_.WaitForCount(3));
  EXPECT_EQ(events_.Get()[2].id, WSW_NOTIFY_CONNECTED);
  EXPECT_EQ(events_.Get()[2].a, 1u);
}

}  // namespace
}  // namespace zorvik_net_test
