// Field readers, Base64 decoding, time texts, display sizes and the small
// text, file and audio helpers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "zorvik/net/base64.h"
#include "zorvik/net/byte_fields.h"
#include "zorvik/net/clocks.h"
#include "zorvik/net/pcm_resample.h"
#include "zorvik/net/random_ids.h"
#include "zorvik/net/socket_helpers.h"
#include "zorvik/net/text_files.h"
#include "testing/support/scratch_dir.h"

namespace net = ZORVIK_NET_NAMESPACE;

namespace {

std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> bytes;
  for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
  return bytes;
}

TEST(ByteFieldsTest, ReadStringCases) {
  struct Case {
    const char* what;
    std::vector<unsigned char> in;
    unsigned available;
    unsigned size;
    int result;
    const char* text;  // expected out, or null when out stays untouched
  };
  const Case cases[] = {
      {"fits with its NUL", Bytes({0, 0, 0, 3, 'a', 'b', 'c'}), 7, 4, 7, "abc"},
      {"no room for the NUL", Bytes({0, 0, 0, 3, 'a', 'b', 'c'}), 7, 3, -1, nullptr},
      {"runs past the input", Bytes({0, 0, 0, 4, 'a', 'b', 'c'}), 7, 16, -1, nullptr},
      {"no length field", Bytes({0, 0, 0}), 3, 16, -1, nullptr},
      {"empty text", Bytes({0, 0, 0, 0}), 4, 1, 4, ""},
      {"length near 2^32 does not wrap", Bytes({0xff, 0xff, 0xff, 0xff, 'a'}), 5, 16, -1, nullptr},
      {"length that wraps size + 1", Bytes({0xff, 0xff, 0xff, 0xff}), 0xffffffffu, 0, -1, nullptr},
      {"bytes after the text stay", Bytes({0, 0, 0, 1, 'z', 'q'}), 6, 8, 5, "z"},
  };
  for (const Case& c : cases) {
    char out[16];
    memset(out, '#', sizeof(out));
    // The wrap case claims more bytes than exist: it must be refused before
    // any is read past the length field.
    EXPECT_EQ(c.result, net::ReadString(const_cast<unsigned char*>(c.in.data()), c.available, out, c.size))
        << c.what;
    if (c.text) {
      EXPECT_STREQ(c.text, out) << c.what;
    } else {
      EXPECT_EQ(std::string(16, '#'), std::string(out, 16)) << c.what;
    }
  }
  unsigned char in[] = {0, 0, 0, 2, 'h', 'i'};
  EXPECT_EQ(6, net::ReadString(in, 6, nullptr, 3)) << "null out only measures";
  EXPECT_EQ(0, net::ReadString(nullptr, 6, nullptr, 3));
}

TEST(ByteFieldsTest, IntsAndStringsRoundTripBigEndian) {
  unsigned char buffer[32] = {0};
  EXPECT_EQ(4, net::InsertInt(buffer, 0x01020304));
  EXPECT_EQ(0, memcmp(buffer, "\x01\x02\x03\x04", 4));
  unsigned value = 0;
  EXPECT_EQ(4, net::ReadInt(buffer, 4, &value));
  EXPECT_EQ(0x01020304u, value);
  EXPECT_EQ(-1, net::ReadInt(buffer, 3, &value));
  EXPECT_EQ(0, net::ReadInt(buffer, 4, nullptr));

  EXPECT_EQ(4, net::InsertInt(nullptr, 7)) << "null out measures";
  EXPECT_EQ(9, net::InsertString(buffer, "hello"));
  EXPECT_EQ(0, memcmp(buffer, "\x00\x00\x00\x05hello", 9));
  EXPECT_EQ(4, net::InsertString(nullptr, "hello"));
  EXPECT_EQ(4, net::InsertString(buffer, nullptr));

  unsigned char byte = 0;
  EXPECT_EQ(1, net::InsertByte(buffer, 0xab));
  EXPECT_EQ(1, net::ReadByte(buffer, 1, &byte));
  EXPECT_EQ(0xab, byte);
  EXPECT_EQ(-1, net::ReadByte(buffer, 0, &byte));
  EXPECT_EQ(0, net::ReadByte(nullptr, 1, &byte));
}

TEST(ByteFieldsTest, Round4AndAtou) {
  EXPECT_EQ(0u, net::Round4(0));
  EXPECT_EQ(8u, net::Round4(5));
  EXPECT_EQ(8u, net::Round4(8));
  char digits[] = "4294967295", signed_text[] = "-1", spaced[] = "12 ", empty[] = "";
  EXPECT_EQ(4294967295u, net::atou(digits));
  EXPECT_EQ(0u, net::atou(signed_text));
  EXPECT_EQ(0u, net::atou(spaced));
  EXPECT_EQ(0u, net::atou(empty));
}

TEST(Base64DecodeTest, Cases) {
  struct Case {
    const char* what;
    const char* text;
    int length;  // -2: strlen
    int capacity;
    bool null_out;
    bool result;
    int count;
    std::string bytes;  // what must be in out
  };
  const Case cases[] = {
      {"one padding, capacity 1", "Zm8=", -2, 1, false, false, 2, ""},
      {"one padding, capacity 2", "Zm8=", -2, 2, false, true, 2, "fo"},
      {"skips what is not Base64", "Zm\n9v*Ym\r\nFy", -2, 16, false, true, 6, "foobar"},
      {"stops at the length", "Zm9vYmFy", 4, 16, false, true, 3, "foo"},
      {"stops at a NUL", "Zm9v\0YmFy", 9, 16, false, true, 3, "foo"},
      {"writes whole groups up to the capacity", "Zm9vYmFy", -2, 5, false, false, 6, "foo"},
      {"a lone symbol makes no byte", "Zm9vY", -2, 16, false, true, 3, "foo"},
      {"zero length", "Zm9v", 0, 16, false, true, 0, ""},
      {"negative length", "Zm9v", -5, 16, false, true, 0, ""},
      {"null out only counts", "Zm9vYmFy", -2, 16, true, false, 6, ""},
  };
  for (const Case& c : cases) {
    unsigned char out[16];
    memset(out, 0, sizeof(out));
    int count = c.capacity;
    const int length = c.length == -2 ? static_cast<int>(strlen(c.text)) : c.length;
    EXPECT_EQ(c.result, net::Base64Decode(reinterpret_cast<const unsigned char*>(c.text), length,
                                          c.null_out ? nullptr : out, &count))
        << c.what;
    EXPECT_EQ(c.count, count) << c.what;
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), c.bytes.size())) << c.what;
    EXPECT_EQ(0, out[c.bytes.size()]) << c.what << ": nothing written past the whole groups that fit";
  }
  int count = 4;
  EXPECT_FALSE(net::Base64Decode(nullptr, 4, reinterpret_cast<unsigned char*>(&count), &count));
  EXPECT_FALSE(net::Base64Decode(reinterpret_cast<const unsigned char*>("Zg=="), 4, nullptr, nullptr));
}

class TimeStringTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    saved_ = zone ? zone : "";
    had_zone_ = zone != nullptr;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_zone_ = false;
};

TEST_F(TimeStringTest, Cases) {
  struct Case {
    time_t when;
    long span;  // -1: no until
    const char* text;
  };
  const Case cases[] = {
      {1000000000, -1, "2001/9/9 01:46:40"},
      {0, 3600, "1970/1/1 00:00:00 (1 hr 0 sec)"},
      {0, 60, "1970/1/1 00:00:00 (1 min 0 sec)"},
      {0, 59, "1970/1/1 00:00:00 (59 sec)"},
      {0, 86400, "1970/1/1 00:00:00 (1 days 0 sec)"},
      {0, 2 * 86400 + 3 * 3600 + 4 * 60 + 5, "1970/1/1 00:00:00 (2 days 3 hr 4 min 5 sec)"},
  };
  for (const Case& c : cases) {
    time_t when = c.when;
    time_t until = c.when + c.span;
    EXPECT_STREQ(c.text, net::TimeString(&when, c.span < 0 ? nullptr : &until));
  }
}

TEST(ClocksTest, ReadLogTimeAndClocks) {
  char line[] = "12 34:56 rest of line", short_hour[] = "9 05:00 something", too_short[] = "12 34:56";
  char no_colon[] = "12 3456 rest of line";
  int first = 0, second = 0;
  EXPECT_TRUE(net::ReadLogTime(line, &first, &second));
  EXPECT_EQ(12, first);
  EXPECT_EQ(34, second);
  EXPECT_STREQ("12 34:56 rest of line", line);
  EXPECT_TRUE(net::ReadLogTime(short_hour, &first, &second));
  EXPECT_EQ(9, first);
  EXPECT_EQ(5, second);
  EXPECT_FALSE(net::ReadLogTime(too_short, &first, &second));
  EXPECT_FALSE(net::ReadLogTime(no_colon, &first, &second));

  EXPECT_NE(0u, net::GetNonZeroTime());
  const int64_t before = net::GetHighResClock();
  EXPECT_EQ(0, before % 10000) << "100-ns units with millisecond resolution";
  EXPECT_LE(before, net::GetHighResClock());
  EXPECT_EQ(5u, net::ElapseTime(0xfffffffe, 3));
}

TEST(DisplaySizeTest, CalcDispSizeCases) {
  struct Case {
    unsigned src_w, src_h, box_w, box_h, out_w, out_h;
  };
  const Case cases[] = {
      {1920, 1080, 800, 800, 800, 452},  // 450 rounded up to a multiple of 4
      {1080, 1920, 800, 800, 452, 800},
      {640, 480, 640, 480, 640, 480},
      {0, 1080, 800, 600, 800, 600},
      {1920, 1080, 0, 600, 0, 600},
      {1000, 999, 10, 10, 10, 10},      // 9.99 rounds to 12, limited to the box
  };
  for (const Case& c : cases) {
    unsigned w = 1, h = 1;
    net::CalcDispSize(c.src_w, c.src_h, c.box_w, c.box_h, w, h);
    EXPECT_EQ(c.out_w, w) << c.src_w << "x" << c.src_h << " in " << c.box_w << "x" << c.box_h;
    EXPECT_EQ(c.out_h, h) << c.src_w << "x" << c.src_h << " in " << c.box_w << "x" << c.box_h;
  }
}

TEST(TextFilesTest, BoundedCopiesAndIniLines) {
  char small[4];
  EXPECT_EQ(6u, net::strlcpy(small, "abcdef", sizeof(small)));
  EXPECT_STREQ("abc", small);
  char joined[8] = "ab";
  EXPECT_EQ(7u, net::strlcat(joined, "cdefg", sizeof(joined)));
  EXPECT_STREQ("abcdefg", joined);
  EXPECT_EQ(9u, net::strlcat(joined, "xy", sizeof(joined)));
  EXPECT_STREQ("abcdefg", joined);

  char ini[] = "name=alice\r\nport=8080\nkey\nportable=no\n";
  const unsigned length = sizeof(ini) - 1;
  char out[5];
  EXPECT_EQ(4, net::ReadIni(ini, length, "port", out, sizeof(out)));
  EXPECT_STREQ("8080", out);
  EXPECT_EQ(-2, net::ReadIni(ini, length, "name", out, sizeof(out)));
  EXPECT_EQ(-1, net::ReadIni(ini, length, "key", out, sizeof(out)));
  EXPECT_EQ(-1, net::ReadIni(ini, length, "por", out, sizeof(out)));
  EXPECT_EQ(0, net::ReadIni(nullptr, length, "port", out, sizeof(out)));
  EXPECT_STREQ("name=alice\r\nport=8080\nkey\nportable=no\n", ini);
  char unterminated[] = {'a', '=', '1', 'b', '=', '2'};
  EXPECT_EQ(3, net::ReadIni(unterminated, 5, "a", out, sizeof(out))) << "the length ends the text";
  EXPECT_STREQ("1b=", out);
}

TEST(TextFilesTest, PathsAndFiles) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"/var/log/app.log", "/var/log", "app.log"},
      {"C:\\logs\\a.txt", "C:\\logs", "a.txt"},
      {"plain.txt", ".", "plain.txt"},
      {"/x", "", "x"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    std::vector<char> dir(path.size() + 1, '#'), name(path.size() + 1, '#');
    net::GetFilePathname(&path[0], dir.data(), name.data());
    EXPECT_STREQ(c.dir, dir.data()) << c.path;
    EXPECT_STREQ(c.name, name.data()) << c.path;
  }
  char one[] = "a", dir[4] = "#", name[4] = "#";
  net::GetFilePathname(one, dir, name);
  EXPECT_STREQ("#", dir);

  const vx_testing::ScratchDir scratch("zorvik_net");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.File("folder");
  EXPECT_TRUE(net::CreateFolder(folder.c_str()));
  EXPECT_FALSE(net::CreateFolder(folder.c_str()));
  struct stat info {};
  ASSERT_EQ(0, stat(folder.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_FALSE(net::FileExist((folder + "/missing").c_str()));
  EXPECT_TRUE(net::FileExist("/etc/hostname"));
  rmdir(folder.c_str());
}

// Standard input on a fresh terminal for the length of one test.
class ConsoleOnTerminal {
 public:
  ConsoleOnTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    saved_stdin_ = dup(STDIN_FILENO);
    if (slave_ >= 0 && saved_stdin_ >= 0) dup2(slave_, STDIN_FILENO);
  }
  ~ConsoleOnTerminal() {
    if (saved_stdin_ >= 0) {
      dup2(saved_stdin_, STDIN_FILENO);
      close(saved_stdin_);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ready() const { return slave_ >= 0 && saved_stdin_ >= 0; }
  void Type(char key) { ASSERT_EQ(1, write(master_, &key, 1)); }

 private:
  int master_ = -1;
  int slave_ = -1;
  int saved_stdin_ = -1;
};

TEST(ConsoleTest, KeyWithoutWaitingAndTerminalModeRestored) {
  ConsoleOnTerminal console;
  ASSERT_TRUE(console.ready());
  termios before{};
  ASSERT_EQ(0, tcgetattr(STDIN_FILENO, &before));
  ASSERT_TRUE(before.c_lflag & ICANON);
  EXPECT_EQ(0, net::checkkbhit()) << "no key: returns at once";
  // In canonical mode the key would wait for a line end; the helper reads it
  // alone.
  console.Type('k');
  int key = 0;
  for (int tries = 0; tries < 1000 && key == 0; ++tries) {
    key = net::checkkbhit();
    if (key == 0) usleep(1000);
  }
  EXPECT_EQ('k', key);
  termios after{};
  ASSERT_EQ(0, tcgetattr(STDIN_FILENO, &after));
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(0, fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK);
}

TEST(PcmResampleTest, SixStereoFramesPerSampleFromThePreviousOne) {
  // Weights from 32766/0 to 5461/27305 in Q15, truncated toward zero; each
  // function keeps its own previous sample.
  const short in[] = {32767, -32768};
  short out[24];
  net::PCMResampler1Ch8Kto2Ch48K(in, 2, out);
  const short expected[] = {0, 5460, 10921, 16382, 21843, 27304, 32765, 21843, 10921, 0, -10922, -21844};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(expected[i], out[2 * i]) << "frame " << i;
    EXPECT_EQ(expected[i], out[2 * i + 1]) << "frame " << i;
  }
  short next[12];
  net::PCMResampler1Ch8Kto2Ch48K(in + 1, 1, next);
  EXPECT_EQ(-32766, next[0]) << "the previous sample carries over";

  short table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<short>(i == 7 ? 32767 : 0);
  unsigned char coded[] = {7};
  net::G711_decode_and_PCMResampler(coded, 1, out, table);
  EXPECT_EQ(0, out[0]) << "its own previous sample, still 0";
  EXPECT_EQ(27304, out[10]);
}

TEST(RandomIdsTest, TransactionIdsAndDraws) {
  std::set<std::string> ids;
  for (int i = 0; i < 16; ++i) {
    const char* id = net::GenSTUNTransactionID();
    ASSERT_NE(nullptr, id);
    ids.insert(std::string(id, net::kStunTransactionIdSize));
  }
  EXPECT_EQ(16u, ids.size());
  std::set<int> draws;
  for (int i = 0; i < 16; ++i) {
    const int draw = net::mt_rand();
    EXPECT_GE(draw, 0);
    draws.insert(draw);
  }
  EXPECT_GT(draws.size(), 1u);
}

}  // namespace

namespace {

namespace lines = ZORVIK_NET_NAMESPACE;

TEST(SocketTextTest, GetArgGetIPPortAndLocalgets) {
  char text[] = "GET / HTTP/1.1\r\nHost:  relay.test:8443\r\nX-Empty:\r\n";
  char host[] = "Host";
  char missing[] = "Missing";
  EXPECT_STREQ(lines::GetArg(text, host), "relay.test:8443");
  EXPECT_STREQ(lines::GetArg(text, missing), "");
  char ip[64];
  unsigned port = 0;
  ASSERT_TRUE(lines::GetIPPort(text, host, ip, &port));
  EXPECT_STREQ(ip, "relay.test");
  EXPECT_EQ(port, 8443u);
  char empty[] = "X-Empty";
  EXPECT_FALSE(lines::GetIPPort(text, empty, ip, &port));

  char source[] = "abcdef\r\n\r\nxy";
  char line[4];
  std::vector<std::string> got;
  while (lines::localgets(line, sizeof(line), source)) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"abc", "def", "xy"}));
  lines::localgets(nullptr, 0, nullptr);
}

}  // namespace
