#include "skyvane/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace skyvane {
namespace platform {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string describe(const std::string& what, const std::string& path,
                     int error) {
  return what + " \"" + path + "\": " + strerrordesc_np(error);
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode,
              std::string* error) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) {
    *error = describe("cannot open", from, errno);
    return false;
  }
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                mode & 0777));
  if (out.get() < 0) {
    *error = describe("cannot create", to, errno);
    return false;
  }
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = describe("cannot read", from, errno);
      return false;
    }
    if (got == 0) return true;
    if (!writeAll(out.get(), buffer, static_cast<size_t>(got))) {
      *error = describe("cannot write", to, errno);
      return false;
    }
  }
}

}  // namespace

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/";
}

std::optional<std::string> userApplicationSupportFolder(std::string* error) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string folder = data && data[0] == '/'
                                 ? std::string(data)
                                 : homeFolder() + "/.local/share";
  if (!createFolder(folder, true, error)) return std::nullopt;
  return folder;
}

bool exists(const std::string& path) {
  struct stat info;
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool createFolder(const std::string& path, bool intermediate,
                  std::string* error) {
  if (exists(path)) return true;
  std::error_code code;
  if (intermediate) {
    std::filesystem::create_directories(path, code);
  } else {
    std::filesystem::create_directory(path, code);
  }
  if (code) {
    if (error) *error = "cannot create \"" + path + "\": " + code.message();
    return false;
  }
  return true;
}

bool removeItem(const std::string& path) {
  std::error_code code;
  std::filesystem::remove_all(path, code);
  return !code;
}

std::optional<std::string> readFile(const std::string& path, size_t maxBytes,
                                    std::string* error, bool followLink) {
  auto refuse = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = "refused \"" + path + "\": " + why;
    return std::nullopt;
  };
  // Without waiting: a FIFO would block the open until a writer comes.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC |
                                 (followLink ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) {
    if (errno == ELOOP && !followLink) return refuse("a symbolic link");
    if (error) *error = describe("cannot open", path, errno);
    return std::nullopt;
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    if (error) *error = describe("cannot read", path, errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
  const std::string tooLarge =
      "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return refuse(tooLarge);
  std::string content;
  char buffer[65536];
  while (true) {
    // One byte past the cap tells a file that grew while it was read.
    const size_t room = maxBytes + 1 - content.size();
    const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = describe("cannot read", path, errno);
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
    if (content.size() > maxBytes) return refuse(tooLarge);
  }
}

bool writeFile(const std::string& path, const std::string& bytes,
               std::string* error) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0 || !writeAll(fd.get(), bytes.data(), bytes.size())) {
    *error = describe("cannot write", path, errno);
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> listFolder(const std::string& path,
                                                   std::string* error) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    if (error) *error = describe("cannot list", path, errno);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

bool copyItem(const std::string& from, const std::string& to,
              std::string* error) {
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) {
    *error = describe("cannot copy", from, errno);
    return false;
  }
  if (exists(to)) {
    *error = describe("cannot copy to", to, EEXIST);
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(from.c_str(), &target[0], target.size());
    if (length < 0 || ::symlink(target.substr(0, static_cast<size_t>(length)).c_str(),
                                to.c_str()) != 0) {
      *error = describe("cannot copy the link", from, errno);
      return false;
    }
    return true;
  }
  if (S_ISREG(info.st_mode)) return copyFile(from, to, info.st_mode, error);
  if (!S_ISDIR(info.st_mode)) {
    *error = "cannot copy \"" + from + "\": not a file or folder";
    return false;
  }
  if (::mkdir(to.c_str(), info.st_mode & 0777) != 0) {
    *error = describe("cannot create", to, errno);
    return false;
  }
  const auto names = listFolder(from, error);
  if (!names) return false;
  for (const std::string& name : *names) {
    if (!copyItem(from + "/" + name, to + "/" + name, error)) return false;
  }
  return true;
}

}  // namespace platform
}  // namespace skyvane
