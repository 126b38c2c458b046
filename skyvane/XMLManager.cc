#include "skyvane/XMLManager.h"

#include "skyvane/INIManager.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {

namespace {

// Length of the well-formed UTF-8 sequence at text[i] that XML 1.0 allows,
// or 0.
size_t xmlCharLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  }
  size_t length = 0;
  uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[length] || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) {
    return 0;
  }
  return length;
}

}  // namespace

std::string XMLManager::escapeAttribute(const std::string& value) {
  std::string escaped;
  for (size_t i = 0; i < value.size();) {
    const size_t length = xmlCharLength(value, i);
    if (length == 0) {
      // Not representable in XML 1.0: U+FFFD in its place.
      escaped += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char c = value[i];
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      // Kept as characters references so attribute normalisation keeps them.
      case '\t': escaped += "&#9;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      default: escaped.append(value, i, length);
    }
    i += length;
  }
  return escaped;
}

std::string XMLManager::documentText(
    const std::map<std::string, std::string>& record) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<CRASHINFORMATION VERSION=\"6.0\">\n";
  for (const auto& [key, value] : record) {
    if (key == "EMAIL_GDPR" || key == "PROBDESC") continue;
    text += "    <" + key + " Value=\"" + escapeAttribute(value) + "\"/>\n";
  }
  text += "</CRASHINFORMATION>\n";
  return text;
}

void XMLManager::saveXML(const std::string& path,
                         const std::map<std::string, std::string>& record) {
  std::string error;
  if (!platform::writeFile(expandTilde(path), documentText(record), &error)) {
    platform::printLine("[XMLManager][saveXML]: " + error);
  }
}

}  // namespace skyvane
