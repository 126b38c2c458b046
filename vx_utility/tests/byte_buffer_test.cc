/*
 * Checks the byte buffer writer and reader by comparing exact bytes, capacities and positions,
 * which the tests read straight from the objects' fields. WriteWidth and ReadWidth let a single
 * table drive every integer width in both byte orders. The growth tests pin the exact capacity
 * after each step, so a change of growth policy will fail them. Varints are compared with the
 * output of a Python script that is run once with all values and must answer them in order.
 */
#include "vx_utility/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vx_utility {
namespace {

// Copies length bytes and not capacity bytes, so reserved but unwritten space stays out of the
// comparison.
std::vector<uint8_t> Written(const ByteBufferWriter& writer) {
  const uint8_t* start = reinterpret_cast<const uint8_t*>(writer.bytes);
  return std::vector<uint8_t>(start, start + writer.length);
}

// Returns a pointer into the vector, which therefore has to outlive the use of it and must not be
// resized meanwhile.
const char* Chars(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const char*>(bytes.data());
}

// The read field differs from value only in the 24-bit row, where 0xFF123456 loses its top byte
// and comes back as 0x123456.
struct OrderCase {
  uint32_t width;
  uint64_t value;  // what is written
  uint64_t read;   // what reading the bytes back gives
  std::vector<uint8_t> network;
  std::vector<uint8_t> host;
};

void WriteWidth(ByteBufferWriter* writer, uint32_t width, uint64_t value) {
  switch (width) {
    case 8: writer->WriteUInt8(static_cast<uint8_t>(value)); break;
    case 16: writer->WriteUInt16(static_cast<uint16_t>(value)); break;
    case 24: writer->WriteUInt24(static_cast<uint32_t>(value)); break;
    case 32: writer->WriteUInt32(static_cast<uint32_t>(value)); break;
    case 64: writer->WriteUInt64(value); break;
  }
}

// Reads into a variable of the exact width and then widens it, so one table can hold all results
// as uint64_t. A width without a case returns false and leaves value untouched.
bool ReadWidth(ByteBufferReader* reader, uint32_t width, uint64_t* value) {
  bool ok = false;
  switch (width) {
    case 8: { uint8_t v = 0; ok = reader->ReadUInt8(&v); *value = v; break; }
    case 16: { uint16_t v = 0; ok = reader->ReadUInt16(&v); *value = v; break; }
    case 24: { uint32_t v = 0; ok = reader->ReadUInt24(&v); *value = v; break; }
    case 32: { uint32_t v = 0; ok = reader->ReadUInt32(&v); *value = v; break; }
    case 64: ok = reader->ReadUInt64(value); break;
  }
  return ok;
}

// The machines this runs on are little-endian, so host order is.
TEST(ByteBufferTest, WritesAndReadsBothByteOrders) {
  const OrderCase cases[] = {
      {8, 0xA5, 0xA5, {0xA5}, {0xA5}},
      {16, 0x1234, 0x1234, {0x12, 0x34}, {0x34, 0x12}},
      {24, 0xFF123456, 0x123456, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}},
      {32, 0x12345678, 0x12345678, {0x12, 0x34, 0x56, 0x78},
       {0x78, 0x56, 0x34, 0x12}},
      {32, 0xFEDCBA98, 0xFEDCBA98, {0xFE, 0xDC, 0xBA, 0x98},
       {0x98, 0xBA, 0xDC, 0xFE}},
      {64, 0x0102030405060708, 0x0102030405060708,
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {64, 0xF1E2D3C4B5A69788, 0xF1E2D3C4B5A69788,
       {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88},
       {0x88, 0x97, 0xA6, 0xB5, 0xC4, 0xD3, 0xE2, 0xF1}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " value 0x"
                                      << std::hex << c.value);
    ByteBufferWriter network;
    ByteBufferWriter host(ByteBuffer::HOST_ORDER);
    WriteWidth(&network, c.width, c.value);
    WriteWidth(&host, c.width, c.value);
    EXPECT_EQ(c.network, Written(network));
    EXPECT_EQ(c.host, Written(host));

    uint64_t value = 0;
    ByteBufferReader network_reader(Chars(c.network),
                                    static_cast<uint32_t>(c.network.size()));
    ASSERT_TRUE(ReadWidth(&network_reader, c.width, &value));
    EXPECT_EQ(c.read, value);
    EXPECT_EQ(0u, network_reader.Length());

    ByteBufferReader host_reader(Chars(c.host),
                                 static_cast<uint32_t>(c.host.size()),
                                 ByteBuffer::HOST_ORDER);
    ASSERT_TRUE(ReadWidth(&host_reader, c.width, &value));
    EXPECT_EQ(c.read, value);

    // Any non-zero order acts as host order.
    ByteBufferReader odd_reader(Chars(c.host),
                                static_cast<uint32_t>(c.host.size()),
                                static_cast<ByteBuffer::ByteOrder>(7));
    ASSERT_TRUE(ReadWidth(&odd_reader, c.width, &value));
    EXPECT_EQ(c.read, value);
  }
}

// The reader is given no order of its own. Had it fallen back to network order, the integer would
// read as 0xBEBAFECA. WriteString stores no length, so the reader must be told to take 2
// characters.
TEST(ByteBufferTest, ReaderOverWriterTakesItsOrder) {
  ByteBufferWriter writer(ByteBuffer::HOST_ORDER);
  writer.WriteUInt32(0xCAFEBABE);
  writer.WriteString("hi");
  ByteBufferReader reader(writer);
  EXPECT_EQ(ByteBuffer::HOST_ORDER, reader.order);
  uint32_t value = 0;
  ASSERT_TRUE(reader.ReadUInt32(&value));
  EXPECT_EQ(0xCAFEBABEu, value);
  std::string text;
  ASSERT_TRUE(reader.ReadString(&text, 2));
  EXPECT_EQ("hi", text);
}

TEST(ByteBufferTest, WriterGrowsByHalf) {
  ByteBufferWriter writer;
  EXPECT_EQ(ByteBuffer::NETWORK_ORDER, writer.order);
  EXPECT_EQ(4096u, writer.capacity);
  // Fills the buffer to the last byte, which must not make it grow yet. The next byte does: 4096 +
  // 2048 = 6144.
  for (uint32_t i = 0; i < 4096; ++i) writer.WriteUInt8(static_cast<uint8_t>(i));
  EXPECT_EQ(4096u, writer.capacity);
  writer.WriteUInt8(0xEE);
  EXPECT_EQ(6144u, writer.capacity);
  ASSERT_EQ(4097u, writer.length);
  for (uint32_t i = 0; i < 4096; ++i) {
    // The stored bytes are plain char, so the expected value is cast the same way; otherwise bytes
    // from 128 up would compare unequal where char is signed.
    ASSERT_EQ(static_cast<char>(i), writer.bytes[i]) << i;
  }
  EXPECT_EQ(static_cast<char>(0xEE), writer.bytes[4096]);

  // A write larger than half the capacity grows to exactly what it needs.
  std::vector<char> big(10000, 'x');
  // Growth by half would give 6144 + 3072 = 9216, but 4097 + 10000 = 14097 bytes are needed, so
  // the need decides.
  writer.WriteBytes(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(14097u, writer.capacity);
  EXPECT_EQ(14097u, writer.length);
}

TEST(ByteBufferTest, WriterFromBytes) {
  ByteBufferWriter copy("abc", 3);
  EXPECT_EQ(3u, copy.capacity);
  EXPECT_EQ(3u, copy.length);
  copy.WriteUInt8('d');
  EXPECT_EQ(4u, copy.capacity);
  EXPECT_EQ("abcd", std::string(copy.bytes, copy.length));

  // With a null source the length only reserves room: capacity is 10 and nothing counts as
  // written.
  ByteBufferWriter reserved(nullptr, 10, ByteBuffer::HOST_ORDER);
  EXPECT_EQ(10u, reserved.capacity);
  EXPECT_EQ(0u, reserved.length);
  EXPECT_EQ(ByteBuffer::HOST_ORDER, reserved.order);

  // Half of a zero capacity is still zero, so this write works only because growth also considers
  // the size needed.
  ByteBufferWriter empty(nullptr, 0);
  empty.WriteUInt16(0xABCD);
  EXPECT_EQ(std::vector<uint8_t>({0xAB, 0xCD}), Written(empty));
}

TEST(ByteBufferTest, ReserveResizeAndClear) {
  ByteBufferWriter writer(nullptr, 4);
  writer.WriteUInt8(1);
  // Reserving counts the bytes as written at once, and the caller fills them in afterwards. The
  // returned pointer is taken after the growth from 4 to 6, so it points into the new storage.
  char* room = writer.ReserveWriteBuffer(5);
  ASSERT_NE(nullptr, room);
  EXPECT_EQ(writer.bytes + 1, room);
  EXPECT_EQ(6u, writer.length);
  EXPECT_EQ(6u, writer.capacity);
  memcpy(room, "hello", 5);
  EXPECT_EQ(std::string("\x01hello", 6), std::string(writer.bytes, writer.length));

  // Resize cuts the length when given less, but a larger value does not raise it. It can only add
  // capacity: asking for 7 with 6 available grows by half to 9.
  writer.Resize(2);
  EXPECT_EQ(2u, writer.length);
  writer.Resize(4);
  EXPECT_EQ(2u, writer.length);
  EXPECT_EQ(6u, writer.capacity);
  writer.Resize(7);
  EXPECT_EQ(2u, writer.length);
  EXPECT_EQ(9u, writer.capacity);
  EXPECT_EQ(std::string("\x01h", 2), std::string(writer.bytes, writer.length));

  // The explicit length keeps the zero byte inside the string; a plain literal would end at it.
  writer.WriteString(std::string("a\0b", 3));
  EXPECT_EQ(std::string("\x01h" "a\0b", 5), std::string(writer.bytes, writer.length));

  // Clear keeps the storage for reuse and zeroes all of it, not only the part that was written.
  writer.Clear();
  EXPECT_EQ(0u, writer.length);
  EXPECT_EQ(9u, writer.capacity);
  for (uint32_t i = 0; i < writer.capacity; ++i) EXPECT_EQ(0, writer.bytes[i]);
}

TEST(ByteBufferTest, WriteFromItsOwnBytes) {
  ByteBufferWriter writer("abcd", 4);
  // The source lies in the writer's own full storage, so the write has to grow. The old bytes must
  // stay readable until they are copied, or the second half would come from released memory.
  writer.WriteBytes(writer.bytes, writer.length);
  EXPECT_EQ("abcdabcd", std::string(writer.bytes, writer.length));
}

TEST(ByteBufferTest, WriterRefusesToPassFourGigabytes) {
  ByteBufferWriter writer(nullptr, 8);
  // Pretend almost 4 GiB were written; a further write must not wrap.
  writer.length = UINT32_MAX - 2;
  // In 32 bits, UINT32_MAX - 2 plus 4 would wrap to 1 and look as if it fitted into 8 bytes. The
  // reservation of 3 below would wrap to exactly 0.
  writer.WriteUInt32(1);
  EXPECT_EQ(UINT32_MAX - 2, writer.length);
  EXPECT_EQ(nullptr, writer.ReserveWriteBuffer(3));
  EXPECT_EQ(8u, writer.capacity);
  // Restores a length that matches the real storage before the writer is destroyed.
  writer.length = 0;
}

TEST(ByteBufferTest, FailedReadKeepsPosition) {
  const uint8_t bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04};
  ByteBufferReader reader(reinterpret_cast<const char*>(bytes), 5);
  // Leaves three bytes, so each request for four or eight below must fail without using up any of
  // them.
  ASSERT_TRUE(reader.Consume(2));
  uint32_t u32 = 0xDEADBEEF;
  EXPECT_FALSE(reader.ReadUInt32(&u32));
  EXPECT_EQ(0xDEADBEEFu, u32);
  EXPECT_EQ(2u, reader.position);
  uint64_t u64 = 0;
  EXPECT_FALSE(reader.ReadUInt64(&u64));
  char out[4] = {};
  EXPECT_FALSE(reader.ReadBytes(out, 4));
  std::string text;
  EXPECT_FALSE(reader.ReadString(&text, 4));
  EXPECT_FALSE(reader.Consume(4));
  EXPECT_EQ(2u, reader.position);
  EXPECT_EQ(3u, reader.Length());

  // Enough bytes remain for these three calls, so the null output alone is the reason for refusal.
  EXPECT_FALSE(reader.ReadUInt16(nullptr));
  EXPECT_FALSE(reader.ReadString(nullptr, 1));
  EXPECT_FALSE(reader.ReadBytes(nullptr, 1));
  EXPECT_EQ(2u, reader.position);

  // A 3-byte read still succeeds after all the failures, which proves the remaining bytes were
  // kept. Reading moves position only; end and size stay at 5.
  uint32_t u24 = 0;
  ASSERT_TRUE(reader.ReadUInt24(&u24));
  EXPECT_EQ(0x020304u, u24);
  EXPECT_EQ(0u, reader.Length());
  EXPECT_EQ(5u, reader.end);
  EXPECT_EQ(5u, reader.size);
}

TEST(ByteBufferTest, ReadStringAppendsAndReadBytesCopies) {
  ByteBufferReader reader("hello world");
  EXPECT_EQ(11u, reader.size);
  std::string text = ">";
  ASSERT_TRUE(reader.ReadString(&text, 5));
  EXPECT_EQ(">hello", text);
  ASSERT_TRUE(reader.Consume(1));
  char out[5];
  ASSERT_TRUE(reader.ReadBytes(out, 5));
  // ReadBytes adds no terminating zero, so the length has to be given when building the string.
  EXPECT_EQ("world", std::string(out, 5));

  // Construct points the same reader at new data and starts again from position 0.
  reader.Construct("xy", 2);
  EXPECT_EQ(0u, reader.position);
  EXPECT_EQ(2u, reader.Length());
}

std::string Hex(const ByteBufferWriter& writer) {
  std::string hex;
  char digits[3];
  for (uint32_t i = 0; i < writer.length; ++i) {
    // The cast stops a negative char from being widened with its sign, which would print 0xEE as
    // ffffffee. The three-byte array holds two digits and the terminator.
    snprintf(digits, sizeof digits, "%02x", static_cast<uint8_t>(writer.bytes[i]));
    hex += digits;
  }
  return hex;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Encodings from an encoder written apart from ours, in Python.
TEST(ByteBufferTest, VarintsMatchReferenceEncoder) {
  const char* python = getenv("VX_PYTHON");
  if (!python) python = "/usr/bin/python3";
  // The script sits beside this file; CTest also names the source tree.
  std::string script = __FILE__;
  // Keeps the part up to the last slash. Without a slash, npos + 1 is 0 and the directory is
  // empty, so the script name stays relative.
  script = script.substr(0, script.find_last_of('/') + 1);
  if (const char* source_dir = getenv("VX_SOURCE_DIR"))
    script = std::string(source_dir) + "/vx_utility/tests/";
  script += "leb128_reference.py";

  // Many values sit on either side of a 7-bit step, where the encoding gains a byte: 127 and 128,
  // 16383 and 16384. For 300 the low seven bits 0x2C get the continuation bit and give AC, then 02
  // follows.
  const std::vector<uint64_t> values = {
      0, 1, 2, 127, 128, 129, 255, 300, 16383, 16384, 65535, 2097151,
      2097152, 268435455, 268435456, 0xFFFFFFFFull, 1ull << 32, 1ull << 35,
      (1ull << 49) - 1, 1ull << 56, (1ull << 63) - 1, 1ull << 63,
      0x8000000000000001ull, 0xFFFFFFFFFFFFFFFFull};
  std::ostringstream command;
  command << python << " " << script;
  for (uint64_t v : values) command << " " << v;
  // The deleter closes the pipe even when an ASSERT below leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.str().c_str(), "r"),
                                             pclose);
  ASSERT_TRUE(pipe) << command.str();

  size_t checked = 0;
  char line[256];
  while (fgets(line, sizeof line, pipe.get())) {
    unsigned long long value = 0;
    char hex[64] = {};
    ASSERT_EQ(2, sscanf(line, "%llu %63s", &value, hex)) << line;
    // Must come before the indexing below, since extra output lines would otherwise read past the
    // end of values.
    ASSERT_LT(checked, values.size());
    ASSERT_EQ(values[checked], value);
    SCOPED_TRACE(line);

    ByteBufferWriter writer;
    writer.WriteUVarint(value);
    EXPECT_EQ(hex, Hex(writer));

    const std::vector<uint8_t> encoded = FromHex(hex);
    ByteBufferReader reader(Chars(encoded), static_cast<uint32_t>(encoded.size()));
    uint64_t decoded = 0;
    ASSERT_TRUE(reader.ReadUVarint(&decoded));
    EXPECT_EQ(value, decoded);
    EXPECT_EQ(0u, reader.Length());
    ++checked;
  }
  // Catches a script that printed too little or nothing, in which case the loop above would have
  // checked too few values.
  EXPECT_EQ(values.size(), checked);
}

TEST(ByteBufferTest, VarintReadingFailures) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint64_t value;
    // Unlike the fixed-width reads, a failed varint read does not go back: the bytes it looked at
    // stay consumed, so the lone 0xAC leaves position 1.
    uint32_t position_after;
  };
  const Case cases[] = {
      {{0xAC, 0x02, 0x07}, true, 300, 2},
      // Redundant continuation groups still decode.
      {{0x80, 0x80, 0x00}, true, 0, 3},
      // The data ends inside the value.
      {{0xAC}, false, 0, 1},
      {{}, false, 0, 0},
      // The tenth byte still has its top bit set.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00},
       false, 0, 10},
      // The tenth byte adds only bit 63.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, true,
       1ull << 63, 10},
  };
  for (const Case& c : cases) {
    ByteBufferReader reader(Chars(c.bytes), static_cast<uint32_t>(c.bytes.size()));
    uint64_t value = 0;
    EXPECT_EQ(c.ok, reader.ReadUVarint(&value));
    // Failing rows promise nothing about the output, so their zero is not compared.
    if (c.ok) {
      EXPECT_EQ(c.value, value);
    }
    EXPECT_EQ(c.position_after, reader.position);
  }
}

}  // namespace
}  // namespace vx_utility
