// The current locale's identifier, read from the environment without
// touching the C library's locale, and its Windows locale code.
#ifndef MODULES_PYMACSYS_LOCALE_CODES_H_
#define MODULES_PYMACSYS_LOCALE_CODES_H_

#include <string>

namespace macsys {

// "de_DE" from LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8@euro"); the POSIX
// locale and unusable values give "en_US_POSIX".
std::string LocaleIdentifierFromEnvironment();

// The Windows locale code of an identifier ("ja_JP" 1041, "de" 7); 0 for
// one the table does not know.
int WindowsLocaleCode(const std::string& identifier);

}  // namespace macsys

#endif  // MODULES_PYMACSYS_LOCALE_CODES_H_
