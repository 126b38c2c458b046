// Rewrites the kernel's format conventions into what glibc understands:
// "%I64<conv>" becomes "%ll<conv>", and in wide formats a bare "%s" (and
// "%c") becomes "%ls" ("%lc"), since there they name wide arguments.
#ifndef ZORVIK_FOUNDATION_LOG_FORMAT_H_
#define ZORVIK_FOUNDATION_LOG_FORMAT_H_

#include <cstdarg>
#include <cstddef>

namespace zorvik {

// Writes the rewritten, zero-terminated format into out; false (out
// unusable) when it does not fit.
bool RewriteFormat(const char* format, char* out, size_t capacity);
bool RewriteFormat(const wchar_t* format, wchar_t* out, size_t capacity);

// Formats with the kernel's conventions into out, always terminated and
// never beyond capacity (a longer text is cut).
void FormatText(char* out, size_t capacity, const char* format, va_list args);
void FormatText(wchar_t* out, size_t capacity, const wchar_t* format, va_list args);

// UTF-8 form of a wide text, at most capacity - 1 bytes cut at a character
// boundary; values that are no Unicode character become U+FFFD. Returns the
// byte count.
size_t WideToUtf8(const wchar_t* text, char* out, size_t capacity);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_LOG_FORMAT_H_
