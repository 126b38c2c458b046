#include "vx_utility/base64.h"

#include <cstring>

namespace vx_utility {

namespace {

constexpr unsigned char kPad = 253;
constexpr unsigned char kSpace = 254;
constexpr unsigned char kInvalid = 255;

bool ValidFlags(int flags) {
  return flags >= 0 && flags <= 63 && (flags & Base64::DO_PARSE_MASK) != 0 && (flags & Base64::DO_PAD_MASK) != 0 &&
         (flags & Base64::DO_TERM_MASK) != 0;
}

}  // namespace

const char Base64::Base64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// clang-format off
const unsigned char Base64::DecodeTable[256] = {
  255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 254, 254, 254, 254, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  62, 255, 255, 255,  63,
   52,  53,  54,  55,  56,  57,  58,  59,  60,  61, 255, 255, 255, 253, 255, 255,
  255,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,
   15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25, 255, 255, 255, 255, 255,
  255,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,
   41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
// clang-format on

bool Base64::IsBase64Char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '/';
}

bool Base64::IsBase64Encoded(const std::string& text) {
  for (char ch : text) {
    if (!IsBase64Char(ch)) return false;
  }
  return true;
}

bool Base64::GetNextBase64Char(char ch, char* next) {
  if (!next) return false;
  // The search includes the table's terminating NUL, as a C string search does.
  const char* at = static_cast<const char*>(std::memchr(Base64Table, ch, sizeof(Base64Table)));
  if (!at) return false;
  // After '/' (and after the NUL itself) the alphabet starts again.
  *next = (ch == '\0' || at[1] == '\0') ? Base64Table[0] : at[1];
  return true;
}

void Base64::EncodeFromArray(const void* data, size_t length, std::string* out) {
  if (!out) return;
  out->clear();
  if (!data) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  out->reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out->push_back(Base64Table[(value >> 18) & 63]);
    out->push_back(Base64Table[(value >> 12) & 63]);
    out->push_back(Base64Table[(value >> 6) & 63]);
    out->push_back(Base64Table[value & 63]);
  }
  if (i < length) {
    const bool two = i + 1 < length;
    const unsigned value = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out->push_back(Base64Table[(value >> 18) & 63]);
    out->push_back(Base64Table[(value >> 12) & 63]);
    out->push_back(two ? Base64Table[(value >> 6) & 63] : '=');
    out->push_back('=');
  }
}

size_t Base64::GetNextQuantum(int flags, const char* data, size_t length, size_t* position, unsigned char quantum[4],
                              bool* padded) {
  const int mode = flags & DO_PARSE_MASK;
  const int padding = flags & DO_PAD_MASK;
  size_t symbols = 0;
  size_t pads = 0;
  size_t first_pad = 0;
  for (; symbols < 4 && *position < length; ++*position) {
    const unsigned char value = DecodeTable[static_cast<unsigned char>(data[*position])];
    if (value == kInvalid || (value == kPad && padding == DO_PAD_NO)) {
      if (mode != DO_PARSE_ANY) break;
    } else if (value == kPad) {
      if (symbols < 2 || symbols + pads >= 4) {
        if (mode != DO_PARSE_ANY) break;
      } else if (++pads == 1) {
        first_pad = *position;
      }
    } else if (value == kSpace) {
      if (mode == DO_PARSE_STRICT) break;
    } else if (mode == DO_PARSE_ANY) {
      quantum[symbols++] = value;
      pads = 0;
    } else if (pads == 0) {
      quantum[symbols++] = value;
    } else {
      break;
    }
  }
  for (size_t i = symbols; i < 4; ++i) quantum[i] = 0;
  *padded = symbols + pads == 4;
  if (pads != 0 && symbols + pads != 4) *position = first_pad;
  return symbols;
}

template <typename T>
bool Base64::DecodeFromArrayTemplate(const char* data, size_t length, int flags, T* out, size_t* consumed) {
  if (!ValidFlags(flags) || !out) return false;
  out->clear();
  if (!data) length = 0;
  out->reserve(length);
  size_t position = 0;
  bool success = true;
  while (position < length) {
    unsigned char quantum[4];
    bool padded = false;
    const size_t symbols = GetNextQuantum(flags, data, length, &position, quantum, &padded);
    unsigned char byte = static_cast<unsigned char>((quantum[0] << 2) | ((quantum[1] >> 4) & 0x3));
    if (symbols >= 2) {
      out->push_back(static_cast<typename T::value_type>(byte));
      byte = static_cast<unsigned char>(((quantum[1] << 4) & 0xf0) | ((quantum[2] >> 2) & 0xf));
      if (symbols >= 3) {
        out->push_back(static_cast<typename T::value_type>(byte));
        byte = static_cast<unsigned char>(((quantum[2] << 6) & 0xc0) | quantum[3]);
        if (symbols >= 4) {
          out->push_back(static_cast<typename T::value_type>(byte));
          byte = 0;
        }
      }
    }
    if (symbols < 4) {
      if ((flags & DO_TERM_MASK) != DO_TERM_ANY && byte != 0) success = false;
      if ((flags & DO_PAD_MASK) == DO_PAD_YES && !padded) success = false;
      break;
    }
  }
  if ((flags & DO_TERM_MASK) == DO_TERM_BUFFER && position != length) success = false;
  if (consumed) *consumed = position;
  return success;
}

bool Base64::DecodeFromArray(const char* data, size_t length, int flags, std::string* out, size_t* consumed) {
  return DecodeFromArrayTemplate(data, length, flags, out, consumed);
}

bool Base64::DecodeFromArray(const char* data, size_t length, int flags, std::vector<char>* out, size_t* consumed) {
  return DecodeFromArrayTemplate(data, length, flags, out, consumed);
}

bool Base64::DecodeFromArray(const char* data, size_t length, int flags, std::vector<unsigned char>* out,
                             size_t* consumed) {
  return DecodeFromArrayTemplate(data, length, flags, out, consumed);
}

}  // namespace vx_utility
