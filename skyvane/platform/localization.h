#ifndef SKYVANE_PLATFORM_LOCALIZATION_H_
#define SKYVANE_PLATFORM_LOCALIZATION_H_

#include <string>

namespace skyvane {
namespace platform {

// The program's preferred language ("de", "zh-Hant", "en" ...), the
// counterpart of the "AppleLanguages" user default.
void setPreferredLanguage(const std::string& localization);
std::string preferredLanguage();
// The translation of an English text from the program's catalogs (beside the
// executable, in locale/), looked up once and then kept; the text itself
// when no catalog has it.
std::string localized(const std::string& english);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_LOCALIZATION_H_
