// Base64 codec with a choice of strictness: the decoder's flags say how
// whitespace, padding and trailing input are treated.
#ifndef VX_UTILITY_BASE64_H_
#define VX_UTILITY_BASE64_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vx_utility {

class Base64 {
 public:
  // Decoder flags: three 2-bit fields, none of them zero.
  enum DecodeFlags {
    DO_PARSE_STRICT = 1,  // whitespace ends decoding
    DO_PARSE_WHITE = 2,   // whitespace is skipped
    DO_PARSE_ANY = 3,     // invalid characters, whitespace and stray '=' are skipped
    DO_PARSE_MASK = 3,

    DO_PAD_YES = 4,  // a short final group must be completed with '='
    DO_PAD_ANY = 8,  // padding optional
    DO_PAD_NO = 12,  // '=' is an invalid character
    DO_PAD_MASK = 12,

    DO_TERM_BUFFER = 16,  // the whole input must be consumed
    DO_TERM_CHAR = 32,    // decoding may stop early
    DO_TERM_ANY = 48,     // as DO_TERM_CHAR; spare bits of a short group may be set
    DO_TERM_MASK = 48,

    DO_STRICT = DO_PARSE_STRICT | DO_PAD_YES | DO_TERM_BUFFER,
    DO_LAX = DO_PARSE_ANY | DO_PAD_ANY | DO_TERM_CHAR,
  };

  static const char Base64Table[];
  static const unsigned char DecodeTable[256];

  static bool IsBase64Char(char ch);
  // True when every character is in the alphabet; '=' and whitespace are not.
  static bool IsBase64Encoded(const std::string& text);
  // The alphabet character after `ch` ('A' after '/'); false when out is null
  // or ch is not in the alphabet.
  static bool GetNextBase64Char(char ch, char* next);

  static void EncodeFromArray(const void* data, size_t length, std::string* out);

  // Replace *out with the decoded bytes. False, with *out untouched, for a
  // flag value outside the fields; otherwise false when the input breaks the
  // flags' rules (the bytes decoded so far stay in *out). *consumed, when
  // given, receives the position where decoding stopped.
  static bool DecodeFromArray(const char* data, size_t length, int flags, std::string* out, size_t* consumed);
  static bool DecodeFromArray(const char* data, size_t length, int flags, std::vector<char>* out, size_t* consumed);
  static bool DecodeFromArray(const char* data, size_t length, int flags, std::vector<unsigned char>* out,
                              size_t* consumed);

 private:
  template <typename T>
  static bool DecodeFromArrayTemplate(const char* data, size_t length, int flags, T* out, size_t* consumed);
  // Reads the next group of up to four symbols from data[*position...];
  // returns the symbol count, writes their values to quantum and whether the
  // group was completed to four with '='.
  static size_t GetNextQuantum(int flags, const char* data, size_t length, size_t* position, unsigned char quantum[4],
                               bool* padded);
};

}  // namespace vx_utility

#endif  // VX_UTILITY_BASE64_H_
