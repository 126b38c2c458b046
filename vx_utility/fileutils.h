#ifndef VX_UTILITY_FILEUTILS_H_
#define VX_UTILITY_FILEUTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx_utility {

// Returned in place of a path when the project root cannot be resolved.
extern const char kCannotFindProjectRootDir[];

// The executable's folder relative to the working directory, as recorded by
// SetExecutablePath. Plain process state without a lock: set it once before
// other threads use the path functions.
extern char relative_dir_path[1024];
extern bool relative_dir_path_set;

void SetExecutablePath(const std::string& path);
// The current working directory, or "./" when it cannot be read.
std::string WorkingDir();

// Canonical working directory (plus the executable's relative folder when
// one was set) with a trailing '/', or kCannotFindProjectRootDir.
std::string ProjectRootPath();
// "<root>out/", created when missing; "./" when that is not possible.
std::string OutputPath();
// The first existing of <root>resources/name_mac_64.ext, name_mac.ext and
// name_64.ext; otherwise <root>resources/name.ext, untested.
std::string ResourcePath(const std::string& name, const std::string& extension);

// True when the directory exists afterwards; false (with a line on standard
// error) when the path is taken by something that is not a directory.
bool CreateDir(const std::string& path);
bool RemoveDir(const std::string& path);
bool RemoveFileA(const std::string& path);

bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// Size of a regular file; 0 for anything else or a missing path.
size_t GetFileSize(const std::string& path);

// Sizes in bytes of the file system holding path; false, with nothing
// stored, when it cannot be queried.
bool SpaceInfo(const std::string& path, uint64_t* total, uint64_t* free,
               uint64_t* available);

// Creates a new empty file dir/prefixXXXXXX with a unique suffix and returns
// its name; an empty string when no file could be created.
std::string TempFilename(const std::string& dir, const std::string& prefix);

// path + name of every entry but "." and "..", in the system's order.
std::vector<std::string> ReadDirectory(std::string path);

}  // namespace vx_utility

#endif  // VX_UTILITY_FILEUTILS_H_
