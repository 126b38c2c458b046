#ifndef SKYVANE_TEXT_H_
#define SKYVANE_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace skyvane {

// Splits at every occurrence of separator; with dropEmpty, empty pieces go.
std::vector<std::string> split(const std::string& text,
                               const std::string& separator, bool dropEmpty);
// Trims blanks, tabs, line breaks and other ASCII white space at both ends.
std::string trim(const std::string& text);
bool contains(const std::string& text, const std::string& part);
std::string lowerCase(const std::string& text);
// The text after the last "." of the last path component, or "".
std::string pathExtension(const std::string& path);
std::string lastPathComponent(const std::string& path);
// A name that stays one entry of the folder it is appended to: not empty,
// not "." or "..", without "/", ".." or a NUL byte.
bool isPlainName(const std::string& name);
// Appends a component with exactly one "/" between.
std::string appendPathComponent(const std::string& path,
                                const std::string& component);
// A decimal integer of the whole text (after trimming), or false.
bool parseDecimal(const std::string& text, int64_t* value);
// "0x" and the lower-case hexadecimal digits, a minus after "0x" when negative.
std::string hexOffset(int64_t value);
// RFC 3986 unreserved characters stay, every other byte becomes %XX.
std::string percentEncode(const std::string& text);

}  // namespace skyvane

#endif  // SKYVANE_TEXT_H_
