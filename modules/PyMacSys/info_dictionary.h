// The application's information dictionary: a JSON object in a file the
// setting "VX_INFO_DICTIONARY" names.
#ifndef MODULES_PYMACSYS_INFO_DICTIONARY_H_
#define MODULES_PYMACSYS_INFO_DICTIONARY_H_

#include <optional>
#include <string>

namespace macsys {

constexpr char kInfoDictionarySetting[] = "VX_INFO_DICTIONARY";

// The text of |key| in the document: strings as they are, numbers and
// booleans in their JSON form; nothing for other values, a missing key or
// a document that is not a readable object (with a log line).
std::optional<std::string> InfoValue(const std::string& document, const std::string& key);

// The same, read from the file the setting names (at most 1 MiB).
std::optional<std::string> InfoValueFromSetting(const std::string& key);

}  // namespace macsys

#endif  // MODULES_PYMACSYS_INFO_DICTIONARY_H_
