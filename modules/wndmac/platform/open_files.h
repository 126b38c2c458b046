// Files and URLs opened with the application arrive through the session
// bus's application interface under the id of the setting
// WNDMAC_APPLICATION_ID. Local files are handed on together; every other
// URI is a URL event of its own.
#ifndef MODULES_WNDMAC_PLATFORM_OPEN_FILES_H_
#define MODULES_WNDMAC_PLATFORM_OPEN_FILES_H_

#include <functional>
#include <string>
#include <vector>

typedef struct _GApplication GApplication;

namespace wndmac {

class OpenFilesService {
 public:
  using Handler = std::function<void(const std::vector<std::string>&)>;
  using UrlHandler = std::function<void(const std::string&)>;
  // Without a session bus or with a taken id it logs a line and stays idle.
  OpenFilesService(Handler files, UrlHandler url);
  ~OpenFilesService();
  OpenFilesService(const OpenFilesService&) = delete;
  OpenFilesService& operator=(const OpenFilesService&) = delete;

 private:
  static void OnOpen(GApplication* app, void* files, int count, const char* hint, void* self);

  Handler m_files;
  UrlHandler m_url;
  GApplication* m_app = nullptr;
};

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_OPEN_FILES_H_
