// Files opened with the application arrive through the session bus's
// application interface under the id of the setting WNDMAC_APPLICATION_ID.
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
  // Without a session bus or with a taken id it logs a line and stays idle.
  explicit OpenFilesService(Handler handler);
  ~OpenFilesService();
  OpenFilesService(const OpenFilesService&) = delete;
  OpenFilesService& operator=(const OpenFilesService&) = delete;

 private:
  static void OnOpen(GApplication* app, void* files, int count, const char* hint, void* self);

  Handler m_handler;
  GApplication* m_app = nullptr;
};

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_OPEN_FILES_H_
