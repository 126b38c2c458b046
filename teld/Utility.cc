#include "teld/Utility.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <glib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace teld {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

std::string hexUpper(const unsigned char* bytes, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHexUpper[bytes[i] >> 4]);
    out.push_back(kHexUpper[bytes[i] & 0x0f]);
  }
  return out;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct GFreeDeleter {
  void operator()(char* p) const { g_free(p); }
};

}  // namespace

std::string getUUID(const std::string& platformId,
                    const std::string& userName) {
  if (platformId.empty()) return std::string();
  return "S-1-" + sha256Hex(platformId + userName);
}

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(),
                 nullptr) != 1) {
    return std::string();
  }
  return hexUpper(digest, size);
}

std::string newUuidText() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    // The pool never runs dry on Linux; fall back to the kernel's own.
    std::ifstream in("/proc/sys/kernel/random/uuid");
    std::string text;
    std::getline(in, text);
    return upperCase(text);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string hex = hexUpper(bytes, sizeof(bytes));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) +
         "-" + hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string upperCase(const std::string& text) {
  std::string valid = validUtf8(text);
  std::unique_ptr<char, GFreeDeleter> upper(
      g_utf8_strup(valid.data(), static_cast<gssize>(valid.size())));
  return upper ? std::string(upper.get()) : std::string();
}

std::string validUtf8(const std::string& bytes) {
  std::unique_ptr<char, GFreeDeleter> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid ? std::string(valid.get()) : std::string();
}

std::optional<std::string> jsonString(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  try {
    return Json::writeString(builder, value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json::Value> parseJson(const std::string& text,
                                     std::string* error) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Any value at the top level, as an allow-fragments parser takes it.
  builder["strictRoot"] = false;
  builder["rejectDupKeys"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return root;
  } catch (const std::exception& e) {
    // The reader throws instead of failing on nesting beyond its depth
    // limit: an answer or a file must not end the host process.
    errors = e.what();
    std::cout << "[Teld] parseJson() : refused: " << errors << std::endl;
  }
  if (error) *error = errors.empty() ? "JSON parse error" : errors;
  return std::nullopt;
}

std::optional<int64_t> jsonInteger(const Json::Value& value) {
  if ((value.type() == Json::intValue || value.type() == Json::uintValue) &&
      value.isInt64()) {
    return value.asInt64();
  }
  return std::nullopt;
}

std::string formatEventTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = when.time_since_epoch();
  const time_t seconds = static_cast<time_t>(duration_cast<std::chrono::seconds>(since).count());
  const long millis = static_cast<long>(duration_cast<milliseconds>(since).count() % 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  char head[64];
  strftime(head, sizeof(head), "%Y-%m-%d %H:%M:%S", &local);
  char out[96];
  const long offset = local.tm_gmtoff;
  if (offset == 0) {
    snprintf(out, sizeof(out), "%s:%03ld Z", head, millis);
  } else {
    const long magnitude = offset < 0 ? -offset : offset;
    snprintf(out, sizeof(out), "%s:%03ld %c%02ld:%02ld", head, millis,
             offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
  }
  return out;
}

std::string formatSeconds(double seconds) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), seconds);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string maskSecret(const std::string& secret) {
  return secret.empty() ? std::string() : "***";
}

bool pathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectory(const std::string& path, bool withIntermediateDirectories) {
  if (pathExists(path)) return true;
  std::error_code ec;
  if (withIntermediateDirectories) {
    std::filesystem::create_directories(path, ec);
    return !ec && isDirectory(path);
  }
  return mkdir(path.c_str(), 0777) == 0;
}

bool removeFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::remove(path, ec) && !ec) return true;
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  std::cout << "remove file failed, " << ec.message() << " (" << path << ")"
            << std::endl;
  return false;
}

uint64_t getFileSize(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      std::cout << "DiskSpaceUtility::getFileSize : return 0 since file not found."
                << std::endl;
    }
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::string> readFile(const std::string& path, size_t maxBytes,
                                    std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = path + ": " + why;
    return std::nullopt;
  };
  const FileDescriptor file(
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int fd = file.get();
  if (fd < 0) return fail(errno == ELOOP ? "a symbolic link is not read" : strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail(tooLarge);
  std::string content;
  char buffer[65536];
  while (true) {
    // One byte past the cap tells a file that grew while it was read.
    const size_t room = maxBytes + 1 - content.size();
    const ssize_t n = read(fd, buffer, room < sizeof(buffer) ? room : sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(strerror(errno));
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > maxBytes) return fail(tooLarge);
  }
}

bool writeFileReplacing(const std::string& path, const std::string& content,
                        std::string* error) {
  const std::string temp = path + ".tmp-" + newUuidText();
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = strerror(errno);
    return false;
  }
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == content.size() && fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = strerror(ok ? errno : saved);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool moveFile(const std::string& from, const std::string& to,
              std::string* error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (error) {
    *error = "\"" + lastPathComponent(from) + "\" couldn't be moved: " +
             strerror(errno);
  }
  return false;
}

std::optional<std::vector<std::string>> listDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  return names;
}

std::string lastPathComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLogFileCandidate(const std::string& path) {
  // Links, FIFOs and devices were never written here: they are left alone.
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string name = lastPathComponent(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  if (lowerAscii(name.substr(dot + 1)) != "json") return false;
  return lowerAscii(path).find("teld.json") == std::string::npos;
}

}  // namespace teld
