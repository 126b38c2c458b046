// Two key handlers over the real libSentor.so hand each other their sending
// keys the way two meeting clients do; keys come from the openssl tool.
#include "dovra/session/key_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/session/log_output.h"
#include "testing/support/test_paths.h"

namespace {

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  const int status = pipe ? pclose(pipe) : -1;
  EXPECT_EQ(0, status) << command;
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An X25519 identity key pair made by `openssl genpkey`, in DER.
struct OpensslKeyPair {
  std::vector<uint8_t> public_der;
  std::vector<uint8_t> private_der;
  std::string public_path;

  explicit OpensslKeyPair(const std::string& folder, const std::string& name) {
    const std::string private_path = folder + "/" + name + ".der";
    public_path = folder + "/" + name + ".pub.der";
    RunCommand("openssl genpkey -algorithm X25519 -outform DER -out " + private_path);
    RunCommand("openssl pkey -inform DER -in " + private_path + " -pubout -outform DER -out " + public_path);
    public_der = ReadFile(public_path);
    private_der = ReadFile(private_path);
  }
};

// What one handler's callback saw.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<uint32_t, std::string> initial_messages;  // by target
  std::vector<std::vector<uint32_t>> decrypted;
  std::vector<std::vector<uint32_t>> not_generated;
  std::vector<std::vector<uint32_t>> not_received;

  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), predicate);
  }
};

Reports g_reports[2];

template <int Which>
void Collect(KeyHolderMessages type, void* p1, unsigned long, void* p2, unsigned long, void*, unsigned long) {
  Reports& reports = g_reports[Which];
  std::lock_guard<std::mutex> lock(reports.mutex);
  switch (type) {
    case KeyHolder_InitialMessage:
      reports.initial_messages[*static_cast<uint32_t*>(p2)] = *static_cast<std::string*>(p1);
      break;
    case KeyHolder_KeyDecrypted:
      reports.decrypted.push_back(*static_cast<std::vector<uint32_t>*>(p1));
      break;
    case KeyHolder_KeyNotGenerated:
      reports.not_generated.push_back(*static_cast<std::vector<uint32_t>*>(p1));
      break;
    case KeyHolder_KeyNotReceived:
      reports.not_received.push_back(*static_cast<std::vector<uint32_t>*>(p1));
      break;
  }
  reports.changed.notify_all();
}

class KeyHandlerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kAlice = 1001;
  static constexpr uint32_t kBob = 2002;
  static constexpr uint32_t kCarol = 3003;

  void SetUp() override {
    char folder[] = "/tmp/dovra_keysXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    folder_ = folder;
    for (Reports& reports : g_reports) {
      std::lock_guard<std::mutex> lock(reports.mutex);
      reports.initial_messages.clear();
      reports.decrypted.clear();
      reports.not_generated.clear();
      reports.not_received.clear();
    }
  }
  void TearDown() override { RunCommand("rm -rf " + folder_); }

  std::vector<uint8_t> PreKey(CKeyHandler& handler) {
    std::vector<uint8_t> key(CKeyHandler::kKeySize);
    unsigned capacity = CKeyHandler::kKeySize;
    EXPECT_TRUE(handler.GetPublicPreKey(key.data(), &capacity));
    return key;
  }

  // Each learns the other's keys, as the roster hands them over.
  void Introduce(CKeyHandler& alice, CKeyHandler& bob, const OpensslKeyPair& alice_ik, const OpensslKeyPair& bob_ik) {
    alice.SetMyIK(alice_ik.public_der.data(), alice_ik.private_der.data());
    bob.SetMyIK(bob_ik.public_der.data(), bob_ik.private_der.data());
    alice.SetMyUserId(kAlice);
    bob.SetMyUserId(kBob);
    ASSERT_TRUE(alice.SetParticipantIK(kBob, bob_ik.public_der.data()));
    ASSERT_TRUE(alice.SetParticipantPK(kBob, PreKey(bob).data()));
    ASSERT_TRUE(bob.SetParticipantIK(kAlice, alice_ik.public_der.data()));
    ASSERT_TRUE(bob.SetParticipantPK(kAlice, PreKey(alice).data()));
  }

  std::string folder_;
};

TEST_F(KeyHandlerTest, TwoHandlersAuthenticateEachOther) {
  CKeyHandler alice(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  CKeyHandler bob(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  alice.SetKeyGenMessageCallback(Collect<0>);
  bob.SetKeyGenMessageCallback(Collect<1>);
  ASSERT_TRUE(alice.ready());
  ASSERT_TRUE(bob.ready());
  OpensslKeyPair alice_ik(folder_, "alice");
  OpensslKeyPair bob_ik(folder_, "bob");
  ASSERT_EQ(44u, alice_ik.public_der.size());
  ASSERT_EQ(48u, alice_ik.private_der.size());
  Introduce(alice, bob, alice_ik, bob_ik);
  OpensslKeyPair carol_ik(folder_, "carol");
  ASSERT_TRUE(bob.SetParticipantIK(kCarol, carol_ik.public_der.data()));

  // Both threads ask for the missing steps.
  ASSERT_TRUE(
      g_reports[0].WaitFor([] { return !g_reports[0].not_generated.empty() && !g_reports[0].not_received.empty(); }));
  EXPECT_EQ(std::vector<uint32_t>{kBob}, g_reports[0].not_generated.front());

  // Alice verifies Bob first; Bob's copy of her message waits for his key.
  alice.SetIDstoGenerateKey(std::queue<uint32_t>({kBob}));
  std::string to_bob;
  {
    std::lock_guard<std::mutex> lock(g_reports[0].mutex);
    ASSERT_EQ(1u, g_reports[0].initial_messages.count(kBob));
    to_bob = g_reports[0].initial_messages[kBob];
  }
  EXPECT_FALSE(bob.DecrptSendingKey(kAlice, &to_bob[0]));
  std::string replaced = to_bob;
  replaced[10] = replaced[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(bob.DecrptSendingKey(kAlice, &replaced[0]));  // a second pending message is dropped
  EXPECT_FALSE(bob.GetParticipantStatus(kAlice));

  bob.SetIDstoGenerateKey(std::queue<uint32_t>({kAlice}));
  EXPECT_TRUE(bob.GetParticipantStatus(kAlice));
  std::string to_alice;
  {
    std::lock_guard<std::mutex> lock(g_reports[1].mutex);
    to_alice = g_reports[1].initial_messages[kAlice];
  }
  EXPECT_TRUE(alice.DecrptSendingKey(kBob, &to_alice[0]));
  EXPECT_TRUE(alice.GetParticipantStatus(kBob));

  // The pending message opened at generation is reported once, in the
  // cycle after it. Carol never gets a key from Bob, so every cycle of Bob's
  // thread reports her: the cycles are counted by those reports.
  auto cycles = [] { return g_reports[1].not_generated.size(); };
  size_t start;
  {
    std::lock_guard<std::mutex> lock(g_reports[1].mutex);
    start = cycles();
  }
  ASSERT_TRUE(g_reports[1].WaitFor([&] { return !g_reports[1].decrypted.empty(); }));
  ASSERT_TRUE(g_reports[1].WaitFor([&] { return cycles() >= start + 3; }));
  {
    std::lock_guard<std::mutex> lock(g_reports[1].mutex);
    ASSERT_EQ(1u, g_reports[1].decrypted.size());
    EXPECT_EQ(std::vector<uint32_t>{kAlice}, g_reports[1].decrypted.front());
    for (size_t i = start; i < cycles(); ++i) EXPECT_EQ(std::vector<uint32_t>{kCarol}, g_reports[1].not_generated[i]);
  }

  // Chat sealed by one opens at the other; a flipped byte does not.
  const std::string text = "hello across the meeting";
  std::vector<uint8_t> sealed(alice.GetEncryptBufferSize(text.size()));
  unsigned sealed_size = sealed.size();
  const unsigned length = text.size();
  ASSERT_TRUE(alice.EncryptMessage(reinterpret_cast<const uint8_t*>(text.data()), length, sealed.data(), &sealed_size));
  EXPECT_EQ(text.size() + 32, sealed_size);
  std::vector<uint8_t> opened(text.size());
  unsigned opened_size = opened.size();
  ASSERT_TRUE(bob.DecryptMessage(sealed.data(), sealed_size, opened.data(), &opened_size));
  EXPECT_EQ(text, std::string(opened.begin(), opened.begin() + opened_size));
  for (size_t at : {size_t{0}, size_t{5}, size_t{20}, sealed.size() - 1}) {
    std::vector<uint8_t> flipped = sealed;
    flipped[at] ^= 0x01;
    opened_size = opened.size();
    EXPECT_FALSE(bob.DecryptMessage(flipped.data(), sealed_size, opened.data(), &opened_size)) << at;
  }
  alice.SetKeyGenMessageCallback(nullptr);
  bob.SetKeyGenMessageCallback(nullptr);
}

TEST_F(KeyHandlerTest, FingerprintIsTheSha256OfTheRawKey) {
  CKeyHandler handler(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  OpensslKeyPair key(folder_, "fp");
  const std::string expected = RunCommand("tail -c 32 " + key.public_path + " | sha256sum").substr(0, 64);
  char text[65] = {};
  int length = 65;
  ASSERT_TRUE(handler.GetIKFP(key.public_der.data(), key.public_der.size(), text, &length));
  EXPECT_EQ(expected, text);
  EXPECT_EQ(65, length);
  length = 64;
  EXPECT_FALSE(handler.GetIKFP(key.public_der.data(), key.public_der.size(), text, &length));
  length = 65;
  EXPECT_FALSE(handler.GetIKFP(key.private_der.data(), key.private_der.size(), text, &length));
}

TEST_F(KeyHandlerTest, PublicPreKeyNeedsRoomForAllOfIt) {
  CKeyHandler handler(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  uint8_t key[44];
  unsigned capacity = 43;
  EXPECT_FALSE(handler.GetPublicPreKey(key, &capacity));
  capacity = 44;
  EXPECT_TRUE(handler.GetPublicPreKey(key, &capacity));
  EXPECT_EQ(0x30, key[0]);  // DER
}

TEST_F(KeyHandlerTest, FailedAndChangedParticipants) {
  CKeyHandler handler(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  handler.SetKeyGenMessageCallback(Collect<0>);
  OpensslKeyPair first(folder_, "first");
  OpensslKeyPair second(folder_, "second");
  OpensslKeyPair third(folder_, "third");
  ASSERT_TRUE(handler.SetParticipantIK(7, first.public_der.data()));
  ASSERT_TRUE(handler.SetParticipantIK(8, second.public_der.data()));
  handler.SetParticipantasFailed(7);
  // A changed identity key makes 8 a stranger again; an unchanged one keeps
  // its state.
  handler.SetIDstoGenerateKey(std::queue<uint32_t>({8}));
  ASSERT_TRUE(handler.SetParticipantIK(8, second.public_der.data()));
  ASSERT_TRUE(handler.SetParticipantIK(8, third.public_der.data()));
  {
    std::lock_guard<std::mutex> lock(g_reports[0].mutex);
    g_reports[0].not_generated.clear();
  }
  ASSERT_TRUE(g_reports[0].WaitFor([] { return !g_reports[0].not_generated.empty(); }));
  {
    std::lock_guard<std::mutex> lock(g_reports[0].mutex);
    for (const auto& list : g_reports[0].not_generated) EXPECT_EQ(std::vector<uint32_t>{8}, list);
    for (const auto& list : g_reports[0].not_received) EXPECT_EQ(std::vector<uint32_t>{8}, list);
  }
  // Not under the reports' lock: clearing the callback waits for a report
  // in flight, and that report waits for the lock.
  handler.SetKeyGenMessageCallback(nullptr);
}

TEST_F(KeyHandlerTest, WithoutTheLibraryNothingIsReady) {
  CKeyHandler handler(folder_);
  EXPECT_FALSE(handler.ready());
  uint8_t key[44];
  unsigned capacity = 44;
  EXPECT_FALSE(handler.GetPublicPreKey(key, &capacity));
  EXPECT_EQ(0u, handler.GetEncryptBufferSize(10));
}

}  // namespace
