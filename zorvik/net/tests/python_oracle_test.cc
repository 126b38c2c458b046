// Random inputs of every length class, hashed here and by Python's standard
// library in one batch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zorvik/net/base64.h"
#include "zorvik/net/crc.h"
#include "zorvik/net/md5.h"
#include "zorvik/net/sha1.h"
#include "zorvik/net/tests/hex.h"
#include "testing/support/scratch_dir.h"

namespace net = ZORVIK_NET_NAMESPACE;
using zorvik_net_test::Hex;
using zorvik_net_test::Hex32;

namespace {

struct Input {
  std::vector<unsigned char> data;
  std::vector<unsigned char> key;
  size_t offset;  // where the data starts in its buffer
};

std::string Ours(const Input& input) {
  const unsigned char* data = input.data.data() + input.offset;
  const size_t size = input.data.size() - input.offset;
  unsigned char sha[20], mac[20], md5[16];
  net::SHA1(reinterpret_cast<char*>(sha), reinterpret_cast<const char*>(data), static_cast<int>(size));
  net::HMAC_SHA1(data, static_cast<int>(size), input.key.data(), static_cast<int>(input.key.size()), mac);
  net::Hash_MD5(data, static_cast<uint32_t>(size), md5);
  std::string base64(net::Base64EncodedSize(size), '\0');
  const int written = net::ATLBase64Encode(data, static_cast<int>(size), &base64[0],
                                           static_cast<unsigned>(base64.size()));
  base64.resize(static_cast<size_t>(written));
  return Hex(sha, 20) + " " + Hex(mac, 20) + " " + Hex(md5, 16) + " " +
         Hex32(net::GenCRC32(data, static_cast<unsigned>(size))) + " " +
         Hex32(net::GenCRC32C(data, static_cast<unsigned>(size))) + " " + (base64.empty() ? "-" : base64);
}

TEST(PythonOracleTest, RandomInputsMatchPythonStandardLibrary) {
  std::mt19937 random(20260);
  std::vector<Input> inputs;
  const size_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 4097, 65537};
  for (size_t length : lengths) {
    for (size_t offset = 0; offset < 8; offset += 3) {
      Input input;
      input.offset = offset;
      input.data.resize(length + offset);
      for (auto& byte : input.data) byte = static_cast<unsigned char>(random());
      input.key.resize(random() % 140);
      for (auto& byte : input.key) byte = static_cast<unsigned char>(random());
      inputs.push_back(std::move(input));
    }
  }

  const vx_testing::ScratchDir scratch("digest_oracle");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  const std::string in_path = dir + "/digest_oracle_in.txt";
  const std::string out_path = dir + "/digest_oracle_out.txt";
  {
    std::ofstream file(in_path);
    for (const Input& input : inputs) {
      const std::string data = Hex(input.data.data() + input.offset, input.data.size() - input.offset);
      const std::string key = Hex(input.key.data(), input.key.size());
      file << (data.empty() ? "-" : data) << " " << (key.empty() ? "-" : key) << "\n";
    }
  }
  const std::string command = std::string(getenv("VX_PYTHON")) + " " + getenv("VX_SOURCE_DIR") +
                              "/zorvik/net/tests/digest_oracle.py < " + in_path + " > " + out_path;
  ASSERT_EQ(0, system(command.c_str())) << command;

  std::ifstream results(out_path);
  std::string line;
  size_t index = 0;
  while (std::getline(results, line)) {
    ASSERT_LT(index, inputs.size());
    const Input& input = inputs[index++];
    EXPECT_EQ(line, Ours(input)) << (input.data.size() - input.offset) << " bytes at offset " << input.offset
                                 << ", key of " << input.key.size();
  }
  EXPECT_EQ(inputs.size(), index);
}

}  // namespace
