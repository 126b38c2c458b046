#include "skyvane/platform/zip_writer.h"

#include <sys/stat.h>
#include <zip.h>

#include "skyvane/platform/files.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {
namespace platform {

namespace {

std::string zipError(zip_t* archive) {
  return zip_strerror(archive);
}

bool addTree(zip_t* archive, const std::string& folder,
             const std::string& prefix, std::string* error) {
  const auto names = listFolder(folder, error);
  if (!names) return false;
  for (const std::string& name : *names) {
    const std::string path = folder + "/" + name;
    const std::string entry = prefix + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (zip_dir_add(archive, entry.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        *error = zipError(archive);
        return false;
      }
      if (!addTree(archive, path, entry + "/", error)) return false;
    } else if (S_ISREG(info.st_mode)) {
      zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
      if (!source || zip_file_add(archive, entry.c_str(), source,
                                  ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        if (source) zip_source_free(source);
        *error = zipError(archive);
        return false;
      }
    } else {
      printLine("[ZipWriter][zipFolder] left out \"" + path +
                "\": not a regular file or folder");
    }
  }
  return true;
}

}  // namespace

bool zipFolder(const std::string& folder, const std::string& zipPath,
               std::string* error) {
  int code = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t failure;
    zip_error_init_with_code(&failure, code);
    *error = zip_error_strerror(&failure);
    zip_error_fini(&failure);
    return false;
  }
  if (!addTree(archive, folder, "", error)) {
    zip_discard(archive);
    return false;
  }
  if (zip_close(archive) != 0) {
    *error = zipError(archive);
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace platform
}  // namespace skyvane
