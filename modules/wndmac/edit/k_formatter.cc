#include "modules/wndmac/edit/k_formatter.h"

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include <climits>

namespace wndmac {

size_t Utf16Length(const std::string& utf8) {
  size_t units = 0;
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool whole = len > 0 && i + len <= n;
    for (size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      ++units;
      ++i;
      continue;
    }
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

struct KFormatter::Parser {
  std::unique_ptr<icu::NumberFormat> format;
};

KFormatter::KFormatter() = default;
KFormatter::~KFormatter() = default;

bool KFormatter::ReadsAsNumber(const std::string& text) const {
  if (!m_parser) {
    m_parser = std::make_unique<Parser>();
    UErrorCode status = U_ZERO_ERROR;
    m_parser->format.reset(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status)) m_parser->format.reset();
    // Strict: grouping separators only where the locale puts them.
    if (m_parser->format) m_parser->format->setLenient(false);
  }
  if (!m_parser->format || text.size() > INT32_MAX) return false;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::Formattable result;
  icu::ParsePosition pos(0);
  m_parser->format->parse(u, result, pos);
  return pos.getErrorIndex() < 0 && pos.getIndex() > 0 && pos.getIndex() == u.length();
}

bool KFormatter::IsPartialStringValid(const std::string& proposed) const {
  if (m_numeric && !proposed.empty() && !ReadsAsNumber(proposed)) return false;
  return static_cast<uint64_t>(Utf16Length(proposed)) <= m_maximumLength;
}

}  // namespace wndmac
