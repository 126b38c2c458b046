// The key holder's costs: sealing and opening a 2000-byte chat message (with
// python3-cryptography's AES-256-GCM doing the same in the same run) and
// handing sending keys to 100 participants.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dovra/platform/sentor/key_holder.h"
#include "dovra/platform/sentor/wire_format.h"

namespace {

class Quiet : public sentor::CKeyHolder::CKeyHolderObserver {
 public:
  void OnPublicKeyGenerated(const uint8_t* key) override { pre_key.assign(key, key + sentor::kPublicKeyDerSize); }
  bool OnInitialMessage(const char* text, uint32_t) override {
    last = text;
    return true;
  }
  std::vector<uint8_t> pre_key;
  std::string last;
};

struct Identity {
  uint8_t public_der[sentor::kPublicKeyDerSize];
  uint8_t private_der[sentor::kPrivateKeyDerSize];
  Identity() {
    sentor::PKey key = sentor::GenerateX25519();
    sentor::WritePublicDer(key.get(), public_der);
    sentor::WritePrivateDer(key.get(), private_der);
  }
};

// Two holders that hold each other's sending keys.
struct Pair {
  sentor::KeyHolder alice, bob;
  Quiet alice_observer, bob_observer;
  Identity alice_ik, bob_ik;
  Pair() {
    alice.RegisterObserver(&alice_observer);
    bob.RegisterObserver(&bob_observer);
    alice.SetMyIK(alice_ik.public_der, alice_ik.private_der);
    bob.SetMyIK(bob_ik.public_der, bob_ik.private_der);
    alice.SetMyUserId(1);
    bob.SetMyUserId(2);
    alice.SetParticipantIK(2, bob_ik.public_der);
    alice.SetParticipantPK(2, bob_observer.pre_key.data());
    bob.SetParticipantIK(1, alice_ik.public_der);
    bob.SetParticipantPK(1, alice_observer.pre_key.data());
    alice.GenerateSendingKey(2);
    bob.DecryptSendingKey(1, alice_observer.last.c_str());
  }
};

void BM_SealAndOpen2000(benchmark::State& state) {
  Pair pair;
  const std::vector<uint8_t> plain(2000, 0x5a);
  std::vector<uint8_t> sealed(plain.size() + sentor::kSealedOverhead);
  std::vector<uint8_t> opened(plain.size());
  const uint32_t plain_size = static_cast<uint32_t>(plain.size());
  for (auto _ : state) {
    uint32_t sealed_size = static_cast<uint32_t>(sealed.size());
    uint32_t opened_size = static_cast<uint32_t>(opened.size());
    if (!pair.alice.EncryptMessage(plain.data(), &plain_size, sealed.data(), &sealed_size) ||
        !pair.bob.DecryptMessage(sealed.data(), &sealed_size, opened.data(), &opened_size)) {
      state.SkipWithError("seal or open failed");
      break;
    }
    benchmark::DoNotOptimize(opened.data());
  }
}
BENCHMARK(BM_SealAndOpen2000)->Unit(benchmark::kMicrosecond);

// The same work in python3-cryptography (nonce, seal, open), timed by Python.
void BM_PythonCryptographySealAndOpen2000(benchmark::State& state) {
  const char* python = std::getenv("VX_PYTHON");
  const std::string command = std::string(python ? python : "/usr/bin/python3") +
                              " -c 'import os,timeit\n"
                              "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                              "a=AESGCM(os.urandom(32)); p=bytes(2000); h=bytes(4)\n"
                              "def f():\n"
                              "  n=os.urandom(12); a.decrypt(n,a.encrypt(n,p,h),h)\n"
                              "n=2000; print(min(timeit.repeat(f,number=n,repeat=3))/n)'";
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = 0;
    const bool read = pipe && std::fscanf(pipe, "%lf", &seconds) == 1;
    if (pipe) pclose(pipe);
    if (!read) {
      state.SkipWithError("python3-cryptography did not answer");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_PythonCryptographySealAndOpen2000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_SendingKeysFor100Participants(benchmark::State& state) {
  sentor::KeyHolder holder;
  Quiet observer;
  holder.RegisterObserver(&observer);
  Identity mine;
  holder.SetMyIK(mine.public_der, mine.private_der);
  std::vector<Identity> identities(100);
  std::vector<Identity> pre_keys(100);
  for (uint32_t id = 0; id < 100; ++id) {
    holder.SetParticipantIK(id + 10, identities[id].public_der);
    holder.SetParticipantPK(id + 10, pre_keys[id].public_der);
  }
  for (auto _ : state) {
    for (uint32_t id = 0; id < 100; ++id) {
      if (!holder.GenerateSendingKey(id + 10)) state.SkipWithError("generation failed");
    }
  }
}
BENCHMARK(BM_SendingKeysFor100Participants)->Unit(benchmark::kMillisecond);

}  // namespace
