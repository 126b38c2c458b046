/*
 * Converts bytes to hex text and back, and splits text at regular expression matches. The buffer
 * and string overloads funnel into one encoder and one decoder that take pointers, and both check
 * the output size before writing. A delimiter of 0 selects the plain form throughout. A result of
 * 0 can mean a refusal or simply empty input, so callers that care must tell these apart by the
 * source length.
 */
#include "vx_utility/stringencode.h"

#include <limits>
// GCC 12 reports a false maybe-uninitialized inside libstdc++'s regex
// compiler when building with sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "vx_utility/library_logging.h"

namespace vx_utility {

namespace {

const char HEX[] = "0123456789abcdef";

// Guards the narrowing of a string's size to uint32_t, which would otherwise silently process only
// part of a very long source.
bool SourceLengthFits(size_t length) {
  return length <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

char hex_encode(uint8_t value) {
  if (value < 16)
    return HEX[value];
  VX_UTILITY_LOGF(LS_WARNING, "val = %d is not valid", value);
  return '!';
}

bool hex_decode(char digit, uint8_t* value) {
  if (value == nullptr)
    return false;
  if (digit >= '0' && digit <= '9') {
    *value = static_cast<uint8_t>(digit - '0');
  } else if (digit >= 'a' && digit <= 'f') {
    *value = static_cast<uint8_t>(digit - 'a' + 10);
  } else if (digit >= 'A' && digit <= 'F') {
    *value = static_cast<uint8_t>(digit - 'A' + 10);
  } else {
    // On a bad digit *value is left untouched.
    return false;
  }
  return true;
}

uint32_t hex_encode_with_delimiter(char* buffer, uint32_t buffer_size,
                                   const char* source, uint32_t source_length,
                                   char delimiter) {
  if (buffer == nullptr) {
    VX_UTILITY_LOG(LS_WARNING) << "buffer is nullptr";
    return 0;
  }
  if (source == nullptr && source_length != 0)
    return 0;
  // With a delimiter, n bytes take 2n digits, n - 1 delimiters and the terminator, 3n in all: two
  // bytes such as "0a:ff" need 6. The 64-bit arithmetic keeps a large length from wrapping to a
  // small need.
  const uint64_t needed = delimiter ? 3ull * source_length
                                    : 2ull * source_length + 1;
  // The zero test matters for an empty source with a delimiter: needed is 0 then, yet the
  // terminator is still written.
  if (buffer_size == 0 || buffer_size < needed)
    return 0;

  // Plain char may be signed, and a negative byte shifted right would index before the start of
  // HEX.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < source_length; ++i) {
    buffer[pos++] = HEX[bytes[i] >> 4];
    buffer[pos++] = HEX[bytes[i] & 0x0f];
    if (delimiter && i + 1 < source_length)
      buffer[pos++] = delimiter;
  }
  buffer[pos] = '\0';
  return pos;
}

uint32_t hex_encode(char* buffer, uint32_t buffer_size, const char* source,
                    uint32_t source_length) {
  return hex_encode_with_delimiter(buffer, buffer_size, source, source_length,
                                   0);
}

std::string hex_encode_with_delimiter(const char* source, uint32_t length,
                                      char delimiter) {
  if (length == 0)
    return std::string();
  // 3 * length covers both forms: with a delimiter exactly, without it
  // 2 * length + 1 <= 3 * length for any length of at least 1.
  const uint64_t size = 3ull * length;
  if (size > std::numeric_limits<uint32_t>::max()) {
    VX_UTILITY_LOG(LS_WARNING) << "failed in hex_encode_with_delimiter";
    return std::string();
  }
  std::string buffer(static_cast<size_t>(size), '\0');
  const uint32_t written = hex_encode_with_delimiter(
      &buffer[0], static_cast<uint32_t>(size), source, length, delimiter);
  // The length is at least 1 here, so 0 can only be a refusal, such as a null source.
  if (written == 0) {
    VX_UTILITY_LOG(LS_WARNING) << "failed in hex_encode_with_delimiter";
    return std::string();
  }
  // Cuts off the terminator and the spare room: two bytes without a delimiter get 6 characters and
  // keep 4.
  buffer.resize(written);
  return buffer;
}

std::string hex_encode(const char* source, uint32_t length) {
  return hex_encode_with_delimiter(source, length, 0);
}

std::string hex_encode(const std::string& source) {
  if (!SourceLengthFits(source.size())) {
    VX_UTILITY_LOG(LS_WARNING) << "failed in hex_encode_with_delimiter";
    return std::string();
  }
  return hex_encode_with_delimiter(source.data(),
                                   static_cast<uint32_t>(source.size()), 0);
}

uint32_t hex_decode_with_delimiter(char* buffer, uint32_t buffer_size,
                                   const char* source, uint32_t source_length,
                                   char delimiter) {
  if (buffer == nullptr) {
    VX_UTILITY_LOG(LS_WARNING) << "cbuffer is nullptr";
    return 0;
  }
  if (buffer_size == 0 || source == nullptr || source_length == 0)
    return 0;
  // Reverses the encoder's layout without its terminator: n delimited bytes span 3n - 1
  // characters, so "0a:ff" gives (5 + 1) / 3 = 2. No room is needed for a terminator, as none is
  // written.
  const uint64_t needed = delimiter ? (source_length + 1ull) / 3
                                    : source_length / 2;
  if (buffer_size < needed)
    return 0;

  uint32_t pos = 0;
  uint32_t written = 0;
  // pos never passes source_length, so the unsigned subtraction cannot wrap.
  while (source_length - pos >= 2) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!hex_decode(source[pos], &high) || !hex_decode(source[pos + 1], &low))
      return 0;
    // The size check above bounds the output, this guards against any slip.
    if (written >= buffer_size)
      return 0;
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    buffer[written++] = static_cast<char>((high << 4) | low);
    pos += 2;
    // A delimiter is consumed only when something follows it. In "0a:" one character remains, so
    // the colon stays and the check after the loop refuses the text.
    if (delimiter && source_length - pos > 1) {
      if (source[pos] != delimiter)
        return 0;
      ++pos;
    }
  }
  // A lone digit or a trailing delimiter is left over.
  if (pos != source_length)
    return 0;
  return written;
}

uint32_t hex_decode(char* buffer, uint32_t buffer_size, const char* source,
                    uint32_t source_length) {
  return hex_decode_with_delimiter(buffer, buffer_size, source, source_length,
                                   0);
}

uint32_t hex_decode_with_delimiter(char* buffer, uint32_t buffer_size,
                                   const std::string& source, char delimiter) {
  if (!SourceLengthFits(source.size()))
    return 0;
  return hex_decode_with_delimiter(buffer, buffer_size, source.data(),
                                   static_cast<uint32_t>(source.size()),
                                   delimiter);
}

uint32_t hex_decode(char* buffer, uint32_t buffer_size,
                    const std::string& source) {
  return hex_decode_with_delimiter(buffer, buffer_size, source, 0);
}

std::vector<std::string> StringTokenize(const std::string& text,
                                        const std::string& delimiter_pattern) {
  std::vector<std::string> pieces;
  if (text.empty())
    return pieces;
  try {
    // Compiling a malformed pattern throws regex_error, which is why it sits inside the try.
    const std::regex pattern(delimiter_pattern, std::regex::ECMAScript);
    size_t start = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end;
         it != end; ++it) {
      const size_t match = static_cast<size_t>(it->position(0));
      // Takes the text from the end of the previous match to this one. Adjacent matches give an
      // empty piece: "a,,b" split at "," yields "a", "" and "b".
      pieces.push_back(text.substr(start, match - start));
      start = match + static_cast<size_t>(it->length(0));
    }
    // Also covers text without any match, which comes back whole as one piece.
    if (start < text.size())
      pieces.push_back(text.substr(start));
  } catch (const std::regex_error& e) {
    VX_UTILITY_LOG(LS_WARNING) << "failed in StringTokenize: " << e.what();
    // Matching can throw as well, after some pieces were collected; a partial list is not
    // returned.
    pieces.clear();
  }
  return pieces;
}

}  // namespace vx_utility
