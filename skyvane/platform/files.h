#ifndef SKYVANE_PLATFORM_FILES_H_
#define SKYVANE_PLATFORM_FILES_H_

#include <optional>
#include <string>
#include <vector>

namespace skyvane {
namespace platform {

std::string homeFolder();
// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share), created
// when missing; nothing (and the reason in error) when that fails.
std::optional<std::string> userApplicationSupportFolder(std::string* error);

// Whether anything (a dangling symbolic link too) is at the path.
bool exists(const std::string& path);
bool createFolder(const std::string& path, bool intermediate,
                  std::string* error);
// Removes a file, a symbolic link or a folder with its contents; links are
// never followed.
bool removeItem(const std::string& path);
// A regular file's bytes, at most maxBytes of them. Anything else (a FIFO, a
// device, a folder), a larger file and, unless followLink, a symbolic link
// is refused without waiting, and the reason goes to error.
std::optional<std::string> readFile(const std::string& path, size_t maxBytes,
                                    std::string* error = nullptr,
                                    bool followLink = false);
bool writeFile(const std::string& path, const std::string& bytes,
               std::string* error);
// Entry names of one folder in the system's order.
std::optional<std::vector<std::string>> listFolder(const std::string& path,
                                                   std::string* error);
// Copies a file or a folder tree; symbolic links are copied as links and
// never followed. Fails when the destination exists.
bool copyItem(const std::string& from, const std::string& to,
              std::string* error);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_FILES_H_
