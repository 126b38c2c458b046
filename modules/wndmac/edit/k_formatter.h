// The edit field's input rule: an optional number-only rule and a length
// limit, checked against the whole text an edit would leave.
#ifndef MODULES_WNDMAC_EDIT_K_FORMATTER_H_
#define MODULES_WNDMAC_EDIT_K_FORMATTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wndmac {

// UTF-16 units of UTF-8 text; a malformed sequence counts as one unit.
size_t Utf16Length(const std::string& utf8);

class KFormatter {
 public:
  KFormatter();
  ~KFormatter();
  KFormatter(const KFormatter&) = delete;
  KFormatter& operator=(const KFormatter&) = delete;

  void SetNumeric(bool numeric) { m_numeric = numeric; }
  bool Numeric() const { return m_numeric; }
  // All ones: no limit.
  void SetMaximumLength(uint64_t length) { m_maximumLength = length; }
  uint64_t MaximumLength() const { return m_maximumLength; }

  // |proposed|: the whole UTF-8 text after the edit. An empty text is never
  // tested for a number.
  bool IsPartialStringValid(const std::string& proposed) const;
  // Whether the default locale's number parser reads all of |text|.
  bool ReadsAsNumber(const std::string& text) const;

 private:
  bool m_numeric = false;
  uint64_t m_maximumLength = UINT64_MAX;
  struct Parser;
  mutable std::unique_ptr<Parser> m_parser;
};

}  // namespace wndmac

#endif  // MODULES_WNDMAC_EDIT_K_FORMATTER_H_
