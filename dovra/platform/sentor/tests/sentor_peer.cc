// One key holder driven line by line over stdin, for tests that play the
// other participant with an outside implementation.
//   sentor_peer <my id> <identity private key DER file> <identity public key DER file>
// prints "prekey <hex>", then answers each command with one line:
//   peer <id> <identity key hex> <pre-key hex>  -> ok | fail
//   generate <id>                               -> initial <text> | fail
//   open <id> <text>                            -> ok | fail
//   seal <hex>                                  -> sealed <hex> | fail
//   unseal <hex>                                -> plain <hex> | fail
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dovra/platform/sentor/key_holder.h"
#include "dovra/platform/sentor/wire_format.h"

namespace {

// High half first: 0x2c gives 2 and then 12, written "2c".
std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// Odd lengths are refused. Empty text succeeds with no bytes, so "seal" without an argument asks
// for an empty message to be sealed.
bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    out->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies what it is given, because the holder passes pointers to locals of RegisterObserver and
// GenerateSendingKey that are gone once those return.
class Observer : public sentor::CKeyHolder::CKeyHolderObserver {
 public:
  void OnPublicKeyGenerated(const uint8_t* key) override { pre_key.assign(key, key + sentor::kPublicKeyDerSize); }
  bool OnInitialMessage(const char* text, uint32_t) override {
    initial = text;
    return true;
  }
  std::vector<uint8_t> pre_key;
  std::string initial;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sentor::KeyHolder holder;
  Observer observer;
  const uint32_t my_id = static_cast<uint32_t>(std::stoul(argv[1]));
  const std::vector<uint8_t> private_key = ReadFile(argv[2]);
  const std::vector<uint8_t> public_key = ReadFile(argv[3]);
  // The order matters: RegisterObserver fills observer.pre_key before it returns, and the file
  // sizes are checked before SetMyIK, which takes bare pointers and reads fixed lengths from them.
  if (!holder.ok() || !holder.RegisterObserver(&observer) || private_key.size() != sentor::kPrivateKeyDerSize ||
      public_key.size() != sentor::kPublicKeyDerSize || !holder.SetMyIK(public_key.data(), private_key.data())) {
    std::cout << "setup failed" << std::endl;
    return 1;
  }
  // Must come before the first command, since the id is part of the additional data of both
  // message kinds.
  holder.SetMyUserId(my_id);
  // std::endl flushes, so a test waiting on the pipe sees the line at once.
  std::cout << "prekey " << Hex(observer.pre_key.data(), observer.pre_key.size()) << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    // The default answer, which also covers unknown commands and missing arguments.
    std::string answer = "fail";
    if (command == "peer") {
      uint32_t id;
      std::string ik, pk;
      std::vector<uint8_t> ik_bytes, pk_bytes;
      // The sizes are checked first because the setters read a fixed 44 bytes. If the pre-key is
      // refused after the identity key was accepted, the answer is "fail" but the identity key
      // stays set.
      if (words >> id >> ik >> pk && FromHex(ik, &ik_bytes) && FromHex(pk, &pk_bytes) &&
          ik_bytes.size() == sentor::kPublicKeyDerSize && pk_bytes.size() == sentor::kPublicKeyDerSize &&
          holder.SetParticipantIK(id, ik_bytes.data()) && holder.SetParticipantPK(id, pk_bytes.data())) {
        answer = "ok";
      }
    } else if (command == "generate") {
      uint32_t id;
      // The observer runs on this thread inside GenerateSendingKey, so observer.initial already
      // holds the new text here.
      if (words >> id && holder.GenerateSendingKey(id)) answer = "initial " + observer.initial;
    } else if (command == "open") {
      uint32_t id;
      std::string text;
      if (words >> id >> text && holder.DecryptSendingKey(id, text.c_str())) answer = "ok";
    } else if (command == "seal" || command == "unseal") {
      std::string hex;
      std::vector<uint8_t> in;
      words >> hex;
      if (FromHex(hex, &in)) {
        const uint32_t in_size = static_cast<uint32_t>(in.size());
        // Exactly enough for sealing and more than enough for unsealing. Either call then sets
        // out_size to the bytes really written, and only those are printed.
        std::vector<uint8_t> out(in.size() + sentor::kSealedOverhead);
        uint32_t out_size = static_cast<uint32_t>(out.size());
        if (command == "seal" && holder.EncryptMessage(in.data(), &in_size, out.data(), &out_size)) {
          answer = "sealed " + Hex(out.data(), out_size);
        } else if (command == "unseal" && holder.DecryptMessage(in.data(), &in_size, out.data(), &out_size)) {
          answer = "plain " + Hex(out.data(), out_size);
        }
      }
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
