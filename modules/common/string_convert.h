// Conversions between the system's wide strings (32-bit wchar_t, UTF-32),
// UTF-16 little-endian bytes, UTF-8 and the platform string. Invalid input
// gives an empty result (nil for the platform string), never a partial one.
#ifndef MODULES_COMMON_STRING_CONVERT_H_
#define MODULES_COMMON_STRING_CONVERT_H_

#include <string>

#include "modules/common/platform/platform_string.h"

// Null gives an empty string (not nil); text that is no valid UTF-32 gives nil.
PlatformString convertWideCharStringToNSString(const wchar_t* text);
// UTF-8 form; empty for null or invalid text.
std::string convertWideCharStringToCppStdString(const wchar_t* text);
// Empty for nil.
std::wstring convertNSStringToCppStdWString(const PlatformString& text);
bool fileExistsAtPath(const wchar_t* path);
// |units| points at UTF-16LE code units; |bytes| counts bytes, not units.
std::wstring convertUCS2LEToUCS4LE(const wchar_t* units, unsigned long bytes);
// |bytes| is the character count times 4. The result holds UTF-16LE bytes.
std::string convertUCS4LEToUCS2LE(const wchar_t* text, unsigned long bytes);

#endif  // MODULES_COMMON_STRING_CONVERT_H_
