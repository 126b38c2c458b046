#ifndef TELD_REGISTRATION_H_
#define TELD_REGISTRATION_H_

#include <map>
#include <string>
#include <utility>

namespace teld {

using StringMap = std::map<std::string, std::string>;

// Name and value of an item: split at every "=", the first piece and the
// last; an item without "=" is its own name and value.
std::pair<std::string, std::string> splitItem(const std::string& item);

// Appends the scrambled form of original to encrypted; false at the first
// character outside the source alphabet (what was appended stays).
bool encryptString(const std::string& original, std::string& encrypted);

// Registration string: the text after the last "?", items joined by "&";
// names upper-cased, "CDKEY" scrambled and stored as "VXREG".
void parseAPREGInto(const std::string& content, StringMap& apregDict);
// Init tags: items joined by "&"; items with an empty name are skipped.
void parseInitTagsInto(const std::string& tags, StringMap& initTagsDict);

// One-line listing for a message, with the scrambled product key masked.
std::string describe(const StringMap& dict);

}  // namespace teld

#endif  // TELD_REGISTRATION_H_
