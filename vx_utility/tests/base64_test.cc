/*
 * Checks Base64 decoding and encoding in two ways: against tables written by hand and against the
 * base64 module of a Python interpreter run as a child process. The Python comparisons send one
 * hex line per input and read one answer line back, so results are paired purely by line order.
 * Hex makes that possible, since raw inputs may hold newlines or zero bytes. The random generators
 * have fixed seeds, so every run checks the same inputs.
 */
#include "vx_utility/base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vx_utility {
namespace {

// The loop variable has to be unsigned: the byte 0xA5 held in a signed char would give a negative
// index, while here it yields 10 and 5, hence "a5".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// One decode and its full outcome. The hex and consumed fields are compared for failing rows too,
// so the output and position left by a refused input are part of the contract.
struct DecodeCase {
  const char* text;
  int flags;
  bool ok;
  const char* hex;
  size_t consumed;
};

// The flags are a sum of three two-bit fields, for example 21 = 1 + 4 + 16 and 42 = 2 + 8 + 32.
TEST(Base64Test, DecodesTheDocumentedCases) {
  const DecodeCase kCases[] = {
      {"QUJD", 21, true, "414243", 4},
      {"QUI=", 21, true, "4142", 4},
      {"QUI", 21, false, "4142", 3},       // padding required
      {"QUJD\n", 21, false, "414243", 4},  // whitespace ends a strict decode
      {"QR==", 21, false, "41", 4},        // spare bits not zero
      {"QR==", 53, true, "41", 4},         // end field 48 lets them be
      {"QUI=xyz", 37, true, "4142", 4},    // may stop early
      {"QU JD\n", 42, true, "414243", 6},  // whitespace skipped
      {"QUI", 42, true, "4142", 3},        // padding optional
      {"QUI=", 29, false, "4142", 3},      // '=' refused under padding 12
      {"Q!U@J#D", 27, true, "414243", 7},  // lenient skips what it cannot use
      {"", 21, true, "", 0},
      {"QUJD====", 21, false, "414243", 4},  // pads without symbols end the input early
  };
  for (const DecodeCase& c : kCases) {
    std::string out;
    size_t consumed = 99;
    std::string text = c.text;
    EXPECT_EQ(c.ok, Base64::DecodeFromArray(text.data(), text.size(), c.flags, &out, &consumed))
        << c.text << " flags " << c.flags;
    EXPECT_EQ(c.hex, Hex(out)) << c.text << " flags " << c.flags;
    EXPECT_EQ(c.consumed, consumed) << c.text << " flags " << c.flags;
  }
}

TEST(Base64Test, AllOutputKindsAgree) {
  std::vector<char> chars;
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(Base64::DecodeFromArray("QUJD", 4, 21, &chars, nullptr));
  EXPECT_TRUE(Base64::DecodeFromArray("QUJD", 4, 21, &bytes, nullptr));
  EXPECT_EQ(std::vector<char>({'A', 'B', 'C'}), chars);
  EXPECT_EQ(std::vector<unsigned char>({0x41, 0x42, 0x43}), bytes);
}

// A field left at zero is refused, as in 5 = 1 + 4, which lacks the end field, and so is a bit
// above the fields, as in 85 = 64 + 21. The preset values show that such a call leaves both
// outputs alone.
TEST(Base64Test, RefusesFlagValuesOutsideTheFields) {
  for (int flags : {0, 1, 5, 17, 20, 48, 64, 85, -1}) {
    std::string out = "kept";
    size_t consumed = 7;
    EXPECT_FALSE(Base64::DecodeFromArray("QUJD", 4, flags, &out, &consumed)) << flags;
    EXPECT_EQ("kept", out) << flags;
    EXPECT_EQ(7u, consumed) << flags;
  }
}

TEST(Base64Test, CharacterHelpers) {
  EXPECT_FALSE(Base64::IsBase64Encoded("QUI="));
  EXPECT_TRUE(Base64::IsBase64Encoded(""));
  EXPECT_FALSE(Base64::IsBase64Encoded("QU I"));
  EXPECT_TRUE(Base64::IsBase64Encoded("az09+/"));
  char next = 0;
  EXPECT_TRUE(Base64::GetNextBase64Char('A', &next));
  EXPECT_EQ('B', next);
  EXPECT_TRUE(Base64::GetNextBase64Char('/', &next));
  EXPECT_EQ('A', next);
  EXPECT_FALSE(Base64::GetNextBase64Char('=', &next));
  EXPECT_FALSE(Base64::GetNextBase64Char('A', nullptr));
}

// Runs the interpreter on a script with one input file; returns its output.
std::string RunPython(const std::string& script, const std::string& input) {
  const char* python = std::getenv("VX_PYTHON");
  char in_path[] = "/tmp/base64_inXXXXXX";
  const int fd = mkstemp(in_path);
  EXPECT_GE(fd, 0);
  { std::ofstream(in_path) << input; }
  // The shell gets the script between single quotes, so a script must not contain one; the callers
  // use double quotes inside.
  const std::string command = std::string(python ? python : "python3") + " -c '" + script + "' " + in_path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  // The null test comes first so that a failed popen is reported here and not passed to pclose. A
  // non-zero exit of the interpreter fails the test as well.
  EXPECT_TRUE(pipe && pclose(pipe) == 0);
  close(fd);
  unlink(in_path);
  return out;
}

TEST(Base64Test, EncodingEqualsPythonBase64) {
  std::mt19937 random(7);
  std::string input;
  std::vector<std::string> ours;
  // Lengths 0 to 199 reach all three remainders modulo 3, so no, one and two pads occur. Length 0
  // sends a blank line and gets one back, which keeps the later lines paired.
  for (int length = 0; length < 200; ++length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random()));
    input += Hex(bytes) + "\n";
    std::string encoded;
    Base64::EncodeFromArray(bytes.data(), bytes.size(), &encoded);
    ours.push_back(encoded);
  }
  const std::string theirs = RunPython(
      "import base64,sys\n"
      "for line in open(sys.argv[1]): print(base64.b64encode(bytes.fromhex(line.strip())).decode())",
      input);
  std::istringstream lines(theirs);
  std::string line;
  for (const std::string& encoded : ours) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, encoded);
  }
}

// Flags 21 accept only what b64decode(validate=True) accepts, with the same
// bytes. Python also takes two things they refuse: spare bits of the last
// group that are not zero, and '=' beyond a complete group ("QUJD=").
TEST(Base64Test, StrictFlagsAcceptWhatPythonValidates) {
  const std::string alphabet = "QUJDARgw+/=\n ";
  std::mt19937 random(11);
  std::vector<std::string> candidates = {"", "QUJD", "QUI=", "QQ==", "QR==", "QUJD==", "QUJDQQ=="};
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 13);
    for (int j = 0; j < length; ++j) {
      // Mostly symbols, so that many candidates are valid.
      const size_t pick = random() % 20;
      text.push_back(pick < 10 ? alphabet[pick % 10] : alphabet[random() % alphabet.size()]);
    }
    candidates.push_back(text);
  }
  std::string input;
  for (const std::string& text : candidates) input += Hex(text) + "\n";
  const std::string theirs = RunPython(
      "import base64,binascii,sys\n"
      "for line in open(sys.argv[1]):\n"
      "  try: print(\"ok \" + base64.b64decode(bytes.fromhex(line.strip()), validate=True).hex())\n"
      "  except binascii.Error: print(\"no\")",
      input);
  std::istringstream lines(theirs);
  std::string line;
  int accepted = 0;
  int spare_bits = 0;
  int excess_pads = 0;
  for (const std::string& text : candidates) {
    ASSERT_TRUE(std::getline(lines, line));
    std::string out;
    const bool ours = Base64::DecodeFromArray(text.data(), text.size(), 21, &out, nullptr);
    const bool python = line.compare(0, 3, "ok ") == 0;
    if (ours) {
      EXPECT_TRUE(python) << "accepted only here: " << Hex(text);
      EXPECT_EQ(line, "ok " + Hex(out)) << Hex(text);
      ++accepted;
    } else if (python) {
      // Removes trailing pads until flags 53, which tolerate spare bits, accept the text: "QUJD=="
      // becomes "QUJD", while "QR==" is accepted at once and stays whole.
      std::string trimmed = text;
      while (!trimmed.empty() && trimmed.back() == '=' &&
             !Base64::DecodeFromArray(trimmed.data(), trimmed.size(), 53, &out, nullptr)) {
        trimmed.pop_back();
      }
      std::string lax;
      // If the strict flags still refuse the trimmed text, spare bits were the cause; otherwise
      // only the pads were. A text with both counts as spare bits.
      const bool spare = !Base64::DecodeFromArray(trimmed.data(), trimmed.size(), 21, &lax, nullptr);
      EXPECT_TRUE(Base64::DecodeFromArray(trimmed.data(), trimmed.size(), 53, &lax, nullptr)) << Hex(text);
      EXPECT_EQ(line, "ok " + Hex(lax)) << Hex(text);
      (spare ? spare_bits : excess_pads)++;
    }
  }
  // Without these floors the test would pass even if the random texts stopped reaching one of the
  // three outcomes.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(spare_bits, 3);
  EXPECT_GT(excess_pads, 3);
  std::printf("accepted %d, spare bits %d, excess pads %d of %zu\n", accepted, spare_bits, excess_pads,
              candidates.size());
}

}  // namespace
}  // namespace vx_utility
