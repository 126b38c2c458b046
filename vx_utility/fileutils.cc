/*
 * Builds the program's paths and answers simple questions about files and directories.
 * SetExecutablePath records a folder in two globals; ProjectRootPath joins it to the current
 * working directory, and OutputPath and ResourcePath build on that result. The root is worked out
 * anew on each call, so a later change of working directory moves all three. The remaining
 * functions keep no state and report failure through their return values.
 */
#include "vx_utility/fileutils.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vx_utility {

const char kCannotFindProjectRootDir[] = "ERROR_CANNOT_FIND_PROJECT_ROOT_DIR";

char relative_dir_path[1024] = {0};
bool relative_dir_path_set = false;

namespace {

const char kResourcePlatform[] = "mac";
const char kResourceArch[] = "64";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// getcwd with a null buffer allocates one of the needed length, which has to go back through free.
// *dir is left alone on failure.
bool CurrentDir(std::string* dir) {
  std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
  if (!cwd)
    return false;
  *dir = cwd.get();
  return true;
}

}  // namespace

// With working directory "/home/u", the path "/home/u/bin/app" loses the directory and its slash,
// then the file name, and "bin" is stored.
void SetExecutablePath(const std::string& path) {
  const std::string working_dir = WorkingDir();
  std::string relative = path;
  if (relative.find(working_dir) != std::string::npos)
    relative.erase(0, working_dir.size() + 1);
  const size_t slash = relative.rfind('/');
  if (slash != std::string::npos)
    relative.resize(slash);
  // Longer folders are cut to 1023 bytes, which leaves room for the terminator.
  const size_t n = std::min(relative.size(), sizeof(relative_dir_path) - 1);
  std::memcpy(relative_dir_path, relative.data(), n);
  relative_dir_path[n] = '\0';
  relative_dir_path_set = true;
}

std::string WorkingDir() {
  std::string dir;
  if (!CurrentDir(&dir))
    return "./";
  return dir;
}

std::string ProjectRootPath() {
  std::string path;
  if (!CurrentDir(&path))
    return kCannotFindProjectRootDir;
  if (relative_dir_path_set) {
    path += "/";
    path += relative_dir_path;
  }
  // realpath resolves links and ".." and needs the whole path to exist, so a recorded folder that
  // is missing under the working directory ends in the error marker.
  std::unique_ptr<char, decltype(&free)> resolved(
      ::realpath(path.c_str(), nullptr), &free);
  if (!resolved) {
    std::fprintf(stderr, "Cannot find project root directory!\n");
    return kCannotFindProjectRootDir;
  }
  std::string root = resolved.get();
  // The root directory itself already ends with the separator.
  if (root.empty() || root.back() != '/')
    root += "/";
  return root;
}

std::string OutputPath() {
  const std::string root = ProjectRootPath();
  // The marker is an ordinary string, so it must be caught before "out" is appended and a
  // directory of that name is created.
  if (root == kCannotFindProjectRootDir)
    return "./";
  const std::string out = root + "out";
  if (!CreateDir(out))
    return "./";
  return out + "/";
}

std::string ResourcePath(const std::string& name,
                         const std::string& extension) {
  const std::string base = ProjectRootPath() + "resources" + "/" + name;
  const std::string platform = kResourcePlatform;
  const std::string arch = kResourceArch;
  // The most specific suffix comes first, so a file for both platform and architecture wins over
  // one for either alone.
  for (const std::string& suffix :
       {"_" + platform + "_" + arch, "_" + platform, "_" + arch}) {
    const std::string candidate = base + suffix + "." + extension;
    if (FileExists(candidate))
      return candidate;
  }
  return base + "." + extension;
}

bool CreateDir(const std::string& path) {
  struct stat st;
  // Only the last level is created: mkdir fails when the parent is missing. The process umask
  // narrows the 0777.
  if (::stat(path.c_str(), &st) != 0)
    return ::mkdir(path.c_str(), 0777) == 0;
  if (S_ISDIR(st.st_mode))
    return true;
  std::fprintf(stderr,
               "Path %s exists but is not a directory! Remove this file and "
               "re-run to create the directory.\n",
               path.c_str());
  return false;
}

// rmdir takes only empty directories.
bool RemoveDir(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool RemoveFileA(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

// True for a path of whatever kind, directories included; stat follows links, so a dangling link
// counts as missing.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool DirExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty regular file also gives 0, so the result alone does not prove that the path is missing.
size_t GetFileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return static_cast<size_t>(st.st_size);
}

// *free includes blocks reserved for privileged processes, *available does not. With 4096-byte
// fragments, 1000 blocks give 4096000 bytes.
bool SpaceInfo(const std::string& path, uint64_t* total, uint64_t* free,
               uint64_t* available) {
  if (total == nullptr || free == nullptr || available == nullptr)
    return false;
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0)
    return false;
  // Block counts are in units of the fragment size.
  const uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  *total = block * vfs.f_blocks;
  *free = block * vfs.f_bfree;
  *available = block * vfs.f_bavail;
  return true;
}

std::string TempFilename(const std::string& dir, const std::string& prefix) {
  std::string name = dir + "/" + prefix + "XXXXXX";
  // mkstemp replaces the six X characters in place, hence the writable buffer. The file stays on
  // disk after the close, which reserves the name; removing it is up to the caller.
  const int fd = ::mkstemp(&name[0]);
  if (fd == -1)
    return std::string();
  ::close(fd);
  return name;
}

// The empty result stands for an empty directory as well as for one that cannot be opened. Taken
// by value because a '/' may be appended: "a" yields "a/x".
std::vector<std::string> ReadDirectory(std::string path) {
  std::vector<std::string> entries;
  if (path.empty())
    return entries;
  if (path.back() != '/')
    path += "/";
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir)
    return entries;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0)
      continue;
    // The entry may be overwritten by the next readdir, so its name is copied now.
    entries.push_back(path + entry->d_name);
  }
  return entries;
}

}  // namespace vx_utility
