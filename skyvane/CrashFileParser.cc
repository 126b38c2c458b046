// The parsers of the two crash-report forms, text and JSON.
#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>

#include "skyvane/MacDumper.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/Text.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {

namespace {

// Lookups that stay absent on a missing member, a wrong kind or an index
// outside the array.
const Json::Value& member(const Json::Value& value, const char* key) {
  static const Json::Value absent;
  return value.isObject() && value.isMember(key) ? value[key] : absent;
}

const Json::Value& element(const Json::Value& value, int64_t index) {
  static const Json::Value absent;
  return value.isArray() && index >= 0 && index < static_cast<int64_t>(value.size())
             ? value[static_cast<Json::ArrayIndex>(index)]
             : absent;
}

int64_t asInteger(const Json::Value& value) {
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isInt64()) return value.asInt64();
  if (value.isUInt64()) return static_cast<int64_t>(value.asUInt64());
  if (value.isDouble()) {
    const double number = value.asDouble();
    if (number != number || number >= 9.2e18 || number <= -9.2e18) return 0;
    return static_cast<int64_t>(number);
  }
  if (value.isString()) {
    const std::string text = value.asString();
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || number != number || number >= 9.2e18 ||
        number <= -9.2e18) {
      return 0;
    }
    return static_cast<int64_t>(number);
  }
  return 0;
}

std::string asText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isInt64()) return std::to_string(value.asInt64());
  if (value.isUInt64()) return std::to_string(value.asUInt64());
  if (value.isDouble()) return Json::Value(value.asDouble()).asString();
  return "";
}

// Where a frame line's address token starts ("0x" after a blank), so the
// module before it is taken whole.
size_t addressToken(const std::string& line, size_t from) {
  const size_t found = line.find(" 0x", from);
  return found == std::string::npos ? std::string::npos : found + 1;
}

}  // namespace

bool MacDumper::isSystemModule(const std::string& name) {
  return contains(name, "(Unknown)") || contains(name, ".dylib") ||
         contains(name, "com.apple.");
}

CrashFrameInfo MacDumper::parseFileContent(const std::string& path) const {
  const std::string extension = pathExtension(path);
  if (extension == "crash") return parseFileContent_CRASH(path);
  if (extension == "ips") return parseFileContent_IPS(path);
  return CrashFrameInfo();
}

CrashFrameInfo MacDumper::parseFileContent_CRASH(const std::string& path) const {
  CrashFrameInfo frame;
  enum class State { kSeeking, kCrashedThread, kImages } state = State::kSeeking;
  for (const std::string& text : split(Util::getFileContent(path), "\n", true)) {
    const std::string line = text + "\n";
    switch (state) {
      case State::kSeeking:
        if (contains(line, "Thread ") && contains(line, " Crashed:")) {
          state = State::kCrashedThread;
        } else if (contains(line, "Binary Images:")) {
          state = State::kImages;
        }
        break;
      case State::kCrashedThread: {
        if (contains(line, "Thread ")) {
          state = State::kSeeking;
          break;
        }
        if (contains(line, "Binary Images:")) {
          state = State::kImages;
          break;
        }
        if (!isSystemModule(frame.moduleName)) break;
        const size_t blank = line.find(' ');
        const size_t token =
            blank == std::string::npos ? std::string::npos : addressToken(line, blank);
        std::string module;
        std::string address;
        std::string function;
        if (token == std::string::npos) {
          function = trim(line);
        } else {
          module = trim(line.substr(blank, token - blank));
          const size_t digits = token + 2;
          const size_t end = line.find(' ', digits);
          address = trim(line.substr(digits, end == std::string::npos
                                                 ? std::string::npos
                                                 : end - digits));
          function = trim(line.substr(end == std::string::npos ? line.size() : end));
        }
        if (module == "???" || function == "???") {
          frame = CrashFrameInfo();
        } else if (module.empty()) {
          frame.moduleName = iniMgr.get("exec", "(Unknown)");
          frame.offset = "(Unknown)";
          frame.functionText = function;
        } else {
          frame.moduleName = module;
          frame.offset = address;
          frame.functionText = function;
        }
        break;
      }
      case State::kImages: {
        if (contains(line, "Binary Images:") || frame.offset == "(Unknown)") break;
        if (!contains(line, frame.moduleName + " ")) break;
        const std::string load = trim(Util::getStringBetween("0x", " ", line));
        const auto hex = [](const std::string& digits) -> int64_t {
          errno = 0;
          char* end = nullptr;
          const unsigned long long value = std::strtoull(digits.c_str(), &end, 16);
          if (digits.empty() || errno != 0 || *end != '\0') return 0;
          return static_cast<int64_t>(value);
        };
        frame.offset = hexOffset(static_cast<int64_t>(
            static_cast<uint64_t>(hex(frame.offset)) - static_cast<uint64_t>(hex(load))));
        return frame;
      }
    }
  }
  return frame;
}

CrashFrameInfo MacDumper::parseFileContent_IPS(const std::string& path) {
  const auto lines = split(Util::getFileContent(path), "\n", true);
  if (lines.empty()) return CrashFrameInfo();
  std::string body;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (i > 1) body += "\n";
    body += lines[i];
  }
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string error;
  bool parsed = false;
  try {
    parsed = reader->parse(body.data(), body.data() + body.size(), &root, &error);
  } catch (const std::exception& e) {
    // The reader throws instead of failing on nesting beyond its depth
    // limit: the crash must still be reported.
    error = e.what();
  }
  if (!parsed) {
    platform::printLine("[MacDumper][parseFileContent_IPS] " + trim(error));
    return CrashFrameInfo();
  }
  const int64_t faulting = asInteger(member(root, "faultingThread"));
  const Json::Value& frames =
      member(element(member(root, "threads"), faulting), "frames");
  const int64_t count = frames.isArray() ? frames.size() : 0;
  CrashFrameInfo info;
  for (int64_t i = 0; i < count; ++i) {
    const Json::Value& frame = element(frames, i);
    const Json::Value& image = element(member(root, "usedImages"),
                                       asInteger(member(frame, "imageIndex")));
    std::string module = asText(member(image, "CFBundleIdentifier"));
    if (module.empty()) module = asText(member(image, "name"));
    if (module.empty()) continue;
    info.offset = hexOffset(asInteger(member(frame, "imageOffset")));
    const std::string symbol = asText(member(frame, "symbol"));
    const std::string location = asText(member(frame, "symbolLocation"));
    if (!symbol.empty() && !location.empty()) {
      info.functionText = symbol + " + " + location;
    }
    info.moduleName = module;
    if (!isSystemModule(module)) break;
  }
  return info;
}

}  // namespace skyvane
