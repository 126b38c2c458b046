// Stand-in for the host platform's immutable string object: a UTF-32 text
// that may also be "nil" (the result of a conversion that failed).
#ifndef MODULES_COMMON_PLATFORM_PLATFORM_STRING_H_
#define MODULES_COMMON_PLATFORM_PLATFORM_STRING_H_

#include <string>

class PlatformString {
 public:
  PlatformString() = default;
  explicit PlatformString(std::u32string text) : m_text(std::move(text)), m_nil(false) {}
  static PlatformString Nil() {
    PlatformString s;
    s.m_nil = true;
    return s;
  }

  bool IsNil() const { return m_nil; }
  const std::u32string& UTF32() const { return m_text; }
  // UTF-8 form; empty for nil.
  std::string UTF8() const;

 private:
  std::u32string m_text;
  bool m_nil = false;
};

#endif  // MODULES_COMMON_PLATFORM_PLATFORM_STRING_H_
