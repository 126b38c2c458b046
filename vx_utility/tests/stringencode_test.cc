/*
 * Checks the hexadecimal encoder and decoder, in bulk and by single digit, and a splitter driven
 * by regular expressions. Bulk results are compared with the output of the external xxd tool, so
 * the expected text comes from an independent implementation and xxd must be installed. XxdPlain
 * dumps bytes through a temporary file, and Decode takes text back to bytes. The other tests use
 * literal tables for delimiters, buffer sizes and malformed input, where a refusal shows up as
 * length 0.
 */
#include "vx_utility/stringencode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vx_utility/tests/buffer_log_capture.h"
#include "vx_utility/tests/fs_test_support.h"

namespace vx_utility {
namespace {

using testing::BufferLogCapture;
using testing_support::RunCommand;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

// xxd's plain dump, with its line breaks joined away.
std::string XxdPlain(const ScopedTempDir& dir, const std::string& bytes,
                     const char* flags) {
  const std::string path = dir.Join("input.bin");
  WriteBytes(path, bytes);
  // Starts as a failure, so a status that was never filled in cannot pass for success.
  int status = -1;
  std::string out =
      RunCommand(std::string("xxd ") + flags + " '" + path + "'", &status);
  EXPECT_EQ(0, status);
  // A plain dump breaks after 60 digits (30 bytes), so the 256-byte and 5000-byte inputs come back
  // in several lines, while the encoder returns one.
  out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
  return out;
}

// The extra byte keeps the buffer non-empty for empty text and large enough for any input, so a
// refusal here is about the text and not the size. A refusal returns 0 and gives an empty string,
// just as empty text does.
std::string Decode(const std::string& text, char delimiter = 0) {
  std::string buffer(text.size() + 1, '\0');
  const uint32_t n = hex_decode_with_delimiter(
      &buffer[0], static_cast<uint32_t>(buffer.size()), text, delimiter);
  buffer.resize(n);
  return buffer;
}

TEST(StringEncodeTest, MatchesXxdInBothDirections) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // Includes zero and the values from 128 up, which are negative where char is signed, so a stray
  // sign extension or a stop at the first zero byte would show.
  std::string all_values;
  for (int i = 0; i < 256; ++i)
    all_values.push_back(static_cast<char>(i));
  // The factor 131 is odd, so the bytes run through all 256 values before repeating: 17, 148, 23
  // and so on.
  std::string long_text;
  for (int i = 0; i < 5000; ++i)
    long_text.push_back(static_cast<char>((i * 131 + 17) & 0xff));
  const std::string inputs[] = {"", std::string("\x01\xab", 2), all_values,
                                long_text};

  for (const std::string& bytes : inputs) {
    const std::string lower = XxdPlain(dir, bytes, "-p");
    EXPECT_EQ(lower, hex_encode(bytes)) << bytes.size() << " bytes";
    EXPECT_EQ(lower, hex_encode(bytes.data(),
                                static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(bytes, Decode(lower));
    // Upper-case digits decode the same.
    EXPECT_EQ(bytes, Decode(XxdPlain(dir, bytes, "-p -u")));
  }
}

// The buffer must also hold the terminating zero, which the returned length leaves out. Two bytes
// with a delimiter take 2 * 2 + 1 = 5 characters and need 6; without one they take 4 and need 5.
// One byte less is refused.
TEST(StringEncodeTest, EncodesIntoCallerBufferWithExactSizeRule) {
  const char source[] = {'\x01', '\xab'};
  struct Case {
    char delimiter;
    uint32_t buffer_size;
    uint32_t expected_length;
    const char* expected_text;
  };
  const Case cases[] = {
      {':', 6, 5, "01:ab"}, {':', 5, 0, ""}, {0, 5, 4, "01ab"},
      {0, 4, 0, ""},        {':', 0, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // The fill makes a write visible: after a refusal not even a terminator may have replaced the
    // first character.
    std::memset(buffer, '#', sizeof buffer);
    const uint32_t n = hex_encode_with_delimiter(buffer, c.buffer_size, source,
                                                 2, c.delimiter);
    EXPECT_EQ(c.expected_length, n) << "size " << c.buffer_size;
    if (n > 0) {
      EXPECT_STREQ(c.expected_text, buffer);
    } else {
      EXPECT_EQ('#', buffer[0]) << "nothing written on refusal";
    }
  }
  char buffer[8];
  EXPECT_EQ(4u, hex_encode(buffer, sizeof buffer, source, 2));
  EXPECT_STREQ("01ab", buffer);
  EXPECT_EQ("01:ab", hex_encode_with_delimiter(source, 2, ':'));
  EXPECT_EQ("", hex_encode_with_delimiter(source, 0, ':'));
}

TEST(StringEncodeTest, DecodesOnlyWellFormedText) {
  struct Case {
    const char* text;
    char delimiter;
    const char* expected;  // the decoded bytes, empty for a refusal
    size_t expected_length;
  };
  const Case cases[] = {
      {"01:ab", ':', "\x01\xab", 2},
      {"01:ab:", ':', "", 0},  // trailing delimiter
      {"01ab", ':', "", 0},    // delimiter missing between pairs
      {"01;ab", ':', "", 0},
      {"01ab", 0, "\x01\xab", 2},
      {"AbCd", 0, "\xab\xcd", 2},
      {"0g", 0, "", 0},  // only hexadecimal digits count
      {"0#", 0, "", 0},
      {"zz", 0, "", 0},
      {"abc", 0, "", 0},  // one digit left over
      {"", 0, "", 0},
      {"7f", ':', "\x7f", 1},
  };
  for (const Case& c : cases) {
    // Built from an explicit length, so a row's bytes are not cut at a zero byte.
    const std::string expected(c.expected, c.expected_length);
    EXPECT_EQ(expected, Decode(c.text, c.delimiter))
        << "'" << c.text << "' delimiter " << (c.delimiter ? c.delimiter : '0');
  }

  char small[1];
  // The text holds two bytes and the buffer one: the decoder refuses instead of returning the part
  // that fits.
  EXPECT_EQ(0u, hex_decode(small, 1, "01ab")) << "buffer too small";
  EXPECT_EQ(0u, hex_decode_with_delimiter(small, 1, "01:ab", ':'));
  EXPECT_EQ(0u, hex_decode(small, 0, "01"));
  // Decoding adds no terminator, so a buffer of exactly one byte is enough for one pair.
  EXPECT_EQ(1u, hex_decode(small, 1, "ff", 2));
  EXPECT_EQ('\xff', small[0]);
}

TEST(StringEncodeTest, SingleDigits) {
  std::string digits;
  for (uint8_t v = 0; v < 16; ++v)
    digits.push_back(hex_encode(v));
  EXPECT_EQ("0123456789abcdef", digits);

  // An int counter is needed because an 8-bit one would wrap before reaching 256 and loop forever.
  for (int c = 0; c < 256; ++c) {
    const char digit = static_cast<char>(c);
    // Lies outside 0 to 15, so a decoder that reports success without storing a value is caught.
    uint8_t value = 0xee;
    const char* hex = "0123456789abcdef";
    const char* upper = "0123456789ABCDEF";
    const char* lower_pos = std::strchr(hex, digit);
    const char* upper_pos = std::strchr(upper, digit);
    // strchr finds the terminator when asked for the zero character, so that one has to be ruled
    // out by hand.
    const bool valid = digit != '\0' && (lower_pos || upper_pos);
    EXPECT_EQ(valid, hex_decode(digit, &value)) << c;
    if (valid) {
      EXPECT_EQ(lower_pos ? lower_pos - hex : upper_pos - upper, value) << c;
    }
  }
  uint8_t value = 0;
  EXPECT_FALSE(hex_decode('1', nullptr));
  EXPECT_TRUE(hex_decode('1', &value));
}

TEST(StringEncodeTest, RefusalsAreLoggedAsWarnings) {
  BufferLogCapture sink;
  // 16 is the first value that no single digit can show; the cast selects the single-digit
  // overload.
  EXPECT_EQ('!', hex_encode(static_cast<uint8_t>(16)));
  EXPECT_TRUE(sink.Has("val = 16 is not valid", LS_WARNING));

  EXPECT_EQ(0u, hex_encode(nullptr, 10, "a", 1));
  EXPECT_TRUE(sink.Has("buffer is nullptr", LS_WARNING));

  EXPECT_EQ(0u, hex_decode(nullptr, 10, "01"));
  EXPECT_TRUE(sink.Has("cbuffer is nullptr", LS_WARNING));
}

// Empty pieces at the start and between matches are kept, but none follows a final match: "a,,b,"
// gives "a", "" and "b". Empty text gives no pieces at all, the same result as an invalid pattern.
TEST(StringEncodeTest, StringTokenizeSplitsBetweenMatches) {
  struct Case {
    const char* text;
    const char* pattern;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a,,b,", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {"a  b\tc", "\\s+", {"a", "b", "c"}},
      {"k1=v1;k2=v2", "[=;]", {"k1", "v1", "k2", "v2"}},
      {"a(b", "(", {}},  // invalid pattern: refused, not thrown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, StringTokenize(c.text, c.pattern))
        << "'" << c.text << "' by '" << c.pattern << "'";
  }
}

}  // namespace
}  // namespace vx_utility
