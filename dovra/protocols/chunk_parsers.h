// Readers of the chunks that arrive on the diagnostics' HTTP exchanges. Each
// takes the bytes one chunk at a time as the socket delivers them, so a
// marker or a field may be split anywhere between two chunks.
#ifndef DOVRA_PROTOCOLS_CHUNK_PARSERS_H_
#define DOVRA_PROTOCOLS_CHUNK_PARSERS_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace dovra {

// Jitter numbers: space-separated decimal tokens; the value before every
// drop of the sequence is a sample. The last token (not followed by a
// space) is never read. False when the chunk was ignored (too short, part of
// the HTTP head, or without a space).
bool ParseJitterChunk(const unsigned char* data, size_t size, std::vector<int32_t>* samples);

// A length-prefixed payload after the four-byte marker FF FF FF FF.
class PayloadParser {
 public:
  // Bytes beyond this are dropped: the peer cannot grow the payload without
  // bound.
  static constexpr size_t kMaxPayload = 16u << 20;

  // False when the chunk was ignored (shorter than 4 bytes).
  bool Feed(const unsigned char* data, size_t size);

  // 2 before any marker byte, 0 when the payload holds exactly the announced
  // length, else 3.
  int32_t Status() const;
  int32_t parsed_size() const { return parsed_size_; }
  int32_t announced_length() const { return announced_length_; }
  const std::vector<unsigned char>& payload() const { return payload_; }

 private:
  int32_t parsed_size_ = 0;
  int32_t marker_run_ = 0;
  bool marker_seen_ = false;
  std::vector<unsigned char> length_bytes_;
  int32_t announced_length_ = 0;
  std::vector<unsigned char> payload_;
};

// Addresses of a lookup answer: lines "<region>:<n>,<address>:<port>".
// Appends what it finds; lines of another shape are skipped.
void ParseAddressListChunk(const unsigned char* data, size_t size, std::list<std::string>* addresses);

// Progress through a healthy page: 1 after "HTTP/1.1 200", 2 after the title
// end " Health Check</title>", 3 after "<body>OK</body>"; never back.
class HealthPageParser {
 public:
  // Returns the state after this chunk.
  int32_t Feed(const unsigned char* data, size_t size);
  int32_t state() const { return state_; }

 private:
  int32_t state_ = 0;
  std::string previous_;
};

// Whether a chunk holds the status line of a successful answer.
bool ChunkHasSuccessLine(const unsigned char* data, size_t size);

}  // namespace dovra

#endif  // DOVRA_PROTOCOLS_CHUNK_PARSERS_H_
