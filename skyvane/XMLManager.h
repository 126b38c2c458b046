#ifndef SKYVANE_XMLMANAGER_H_
#define SKYVANE_XMLMANAGER_H_

#include <map>
#include <string>

namespace skyvane {

class XMLManager {
 public:
  // Writes the record as CrashRpt.xml: a "CRASHINFORMATION" root and one
  // empty element per key with its value in "Value". The user's comment
  // and e-mail address never go into the file.
  static void saveXML(const std::string& path,
                      const std::map<std::string, std::string>& record);
  static std::string documentText(const std::map<std::string, std::string>& record);
  // An attribute value in double quotes, escaped.
  static std::string escapeAttribute(const std::string& value);
};

}  // namespace skyvane

#endif  // SKYVANE_XMLMANAGER_H_
