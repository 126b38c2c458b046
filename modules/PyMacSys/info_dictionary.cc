#include "modules/PyMacSys/info_dictionary.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "modules/common/debug_print.h"

namespace macsys {
namespace {

constexpr size_t kMaxDocument = 1 << 20;
constexpr int kMaxDepth = 64;

}  // namespace

std::optional<std::string> InfoValue(const std::string& document, const std::string& key) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxDepth;
  builder["rejectDupKeys"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool ok = false;
  try {
    ok = reader->parse(document.data(), document.data() + document.size(), &root, &errors);
  } catch (const std::exception& e) {
    errors = e.what();
  }
  if (!ok || !root.isObject()) {
    dprintf("[InfoDictionary] not a readable object: %s", errors.c_str());
    return std::nullopt;
  }
  const Json::Value* value = root.find(key.data(), key.data() + key.size());
  if (!value) return std::nullopt;
  if (value->isString()) return value->asString();
  if (value->isBool() || value->isNumeric()) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, *value);
  }
  return std::nullopt;
}

std::optional<std::string> InfoValueFromSetting(const std::string& key) {
  const char* path = std::getenv(kInfoDictionarySetting);
  if (!path || !*path) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    dprintf("[InfoDictionary] cannot open %s", path);
    return std::nullopt;
  }
  std::string document(kMaxDocument + 1, '\0');
  in.read(&document[0], static_cast<std::streamsize>(document.size()));
  document.resize(static_cast<size_t>(in.gcount()));
  if (document.size() > kMaxDocument) {
    dprintf("[InfoDictionary] %s is larger than %zu bytes", path, kMaxDocument);
    return std::nullopt;
  }
  return InfoValue(document, key);
}

}  // namespace macsys
