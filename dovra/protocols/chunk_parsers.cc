/*
 * Extracts results from the raw chunks of the diagnostics' HTTP answers. The jitter, address list
 * and success line functions treat each chunk by itself and keep nothing between calls.
 * PayloadParser and HealthPageParser carry state from one Feed to the next, so one object serves
 * one connection and chunks must be fed in order of arrival. There is no locking here; callers
 * that share a parser between threads must provide it.
 */
#include "dovra/protocols/chunk_parsers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vx_utility/byte_buffer.h"

namespace dovra {
namespace {

constexpr char kSuccessLine[] = "HTTP/1.1 200";
constexpr char kTitleEnd[] = " Health Check</title>";
constexpr char kHealthyBody[] = "<body>OK</body>";

bool Contains(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

// The standard decimal conversion, clamped to int32 where it would overflow.
int32_t DecimalValue(const std::string& token) {
  errno = 0;
  const long value = std::strtol(token.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

bool ParseJitterChunk(const unsigned char* data, size_t size, std::vector<int32_t>* samples) {
  if (!data || size < 4) return false;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Drops a chunk that carries part of the HTTP head, whose numbers would otherwise be read as
  // samples.
  if (Contains(text, "HTTP") || Contains(text, "Date")) return false;
  if (text.find(' ') == std::string::npos) return false;
  int32_t previous = 0;
  size_t start = 0;
  for (size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', start)) {
    const int32_t value = DecimalValue(text.substr(start, space - start));
    // A sample is the peak before a drop. "10 12 5 7 3 " gives 12 (before 5) and 7 (before 3);
    // without the final space the 3 is not read and 7 is not recorded.
    if (value < previous) samples->push_back(previous);
    previous = value;
    start = space + 1;
  }
  return true;
}

// Works through three stages: find the marker, collect four length bytes, then copy payload. The
// stage is kept in members, so a marker or length begun in one chunk is continued in the next.
bool PayloadParser::Feed(const unsigned char* data, size_t size) {
  if (!data || size < 4) return false;
  size_t i = 0;
  while (i < size) {
    const unsigned char byte = data[i];
    if (!marker_seen_) {
      if (byte == 0xFF) {
        if (++marker_run_ == 4) marker_seen_ = true;
      } else {
        // The four FF bytes must be consecutive; any other byte starts the count again.
        marker_run_ = 0;
      }
      ++i;
      continue;
    }
    if (length_bytes_.size() < 4) {
      length_bytes_.push_back(byte);
      ++i;
      continue;
    }
    // Decoded once the first byte after the length arrives. A positive length is kept, so later
    // chunks skip this step.
    if (announced_length_ <= 0) {
      uint32_t length = 0;
      vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(length_bytes_.data()), 4);
      reader.ReadUInt32(&length);
      announced_length_ = static_cast<int32_t>(length);
      // Four bytes from the peer reserve at most 1 MiB; more grows as it comes.
      if (announced_length_ > 0) payload_.reserve(std::min<size_t>(1u << 20, static_cast<size_t>(announced_length_)));
    }
    // Up to the announced length (or the cap), the rest of the chunk is
    // payload; a complete payload stays complete.
    size_t room = kMaxPayload - std::min(kMaxPayload, payload_.size());
    // With 100 bytes announced and 90 stored, room is 10: a chunk of 25 adds 10 and the other 15
    // are dropped. Once the payload is complete, room is 0.
    if (announced_length_ > 0) {
      const size_t wanted = static_cast<size_t>(announced_length_);
      room = std::min(room, wanted > payload_.size() ? wanted - payload_.size() : 0);
    }
    const size_t take = std::min(room, size - i);
    payload_.insert(payload_.end(), data + i, data + i + take);
    parsed_size_ += static_cast<int32_t>(take);
    return true;
  }
  return true;
}

// marker_run_ stays at 4 once the marker is complete, so 2 cannot come back after that. 3 covers
// an unfinished payload.
int32_t PayloadParser::Status() const {
  if (marker_run_ == 0) return 2;
  return announced_length_ >= 0 && payload_.size() == static_cast<size_t>(announced_length_) ? 0 : 3;
}

void ParseAddressListChunk(const unsigned char* data, size_t size, std::list<std::string>* addresses) {
  if (!data) return;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t comma = line.find(',', colon + 1);
    // At most two characters may stand between the colon and the comma. This also skips a head
    // line such as "Date: Mon, ...", which has four there.
    if (comma == std::string::npos || comma - colon - 1 > 2) continue;
    const size_t second_colon = line.find(':', comma + 1);
    if (second_colon == std::string::npos) continue;
    addresses->push_back(line.substr(comma + 1, second_colon - comma - 1));
  }
}

int32_t HealthPageParser::Feed(const unsigned char* data, size_t size) {
  if (!data) return state_;
  const std::string chunk(reinterpret_cast<const char*>(data), size);
  // Joining the previous chunk finds a marker split across two neighbouring chunks, while memory
  // stays bounded by two chunks.
  const std::string text = previous_ + chunk;
  if (state_ == 0 && Contains(text, kSuccessLine)) state_ = 1;
  // These are separate ifs rather than an else chain, so one chunk holding the whole page goes
  // from 0 to 3 in a single call.
  if (state_ == 1 && Contains(text, kTitleEnd)) state_ = 2;
  if (state_ == 2 && Contains(text, kHealthyBody)) state_ = 3;
  previous_ = chunk;
  return state_;
}

bool ChunkHasSuccessLine(const unsigned char* data, size_t size) {
  // sizeof counts the NUL, so the minimum is the 12 characters of the status line's start.
  if (!data || size < sizeof(kSuccessLine) - 1) return false;
  return Contains(std::string(reinterpret_cast<const char*>(data), size), kSuccessLine);
}

}  // namespace dovra
