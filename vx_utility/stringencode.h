#ifndef VX_UTILITY_STRINGENCODE_H_
#define VX_UTILITY_STRINGENCODE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vx_utility {

// Lower-case digit of a value below 16; '!' (and a warning) otherwise.
char hex_encode(uint8_t value);
// Accepts 0-9, a-f and A-F only.
bool hex_decode(char digit, uint8_t* value);

// Encoders into a caller buffer write two digits per byte, the delimiter (0
// means none) between bytes, and a terminating zero. The buffer must hold
// 3 * source_length bytes with a delimiter, 2 * source_length + 1 without.
// Result: characters written, terminator excluded; 0 on any refusal.
uint32_t hex_encode_with_delimiter(char* buffer, uint32_t buffer_size,
                                   const char* source, uint32_t source_length,
                                   char delimiter);
uint32_t hex_encode(char* buffer, uint32_t buffer_size, const char* source,
                    uint32_t source_length);

std::string hex_encode_with_delimiter(const char* source, uint32_t length,
                                      char delimiter);
std::string hex_encode(const char* source, uint32_t length);
std::string hex_encode(const std::string& source);

// Decoders into a caller buffer return the number of bytes written, or 0
// when the text is malformed or the buffer too small. Bytes decoded before a
// failure stay in the buffer.
uint32_t hex_decode_with_delimiter(char* buffer, uint32_t buffer_size,
                                   const char* source, uint32_t source_length,
                                   char delimiter);
uint32_t hex_decode(char* buffer, uint32_t buffer_size, const char* source,
                    uint32_t source_length);
uint32_t hex_decode_with_delimiter(char* buffer, uint32_t buffer_size,
                                   const std::string& source, char delimiter);
uint32_t hex_decode(char* buffer, uint32_t buffer_size,
                    const std::string& source);

// Pieces of text between the matches of an ECMAScript regular expression; a
// trailing empty piece is dropped. An invalid pattern gives no pieces.
std::vector<std::string> StringTokenize(const std::string& text,
                                        const std::string& delimiter_pattern);

}  // namespace vx_utility

#endif  // VX_UTILITY_STRINGENCODE_H_
