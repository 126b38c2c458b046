#include "modules/wndmac/platform/open_files.h"

#include <gio/gio.h>

#include <cstdlib>

#include "modules/common/platform/system_log.h"

namespace wndmac {
namespace {

const char kDefaultApplicationId[] = "org.vx.Wndmac";

void Activate(GApplication*, gpointer) {}

}  // namespace

OpenFilesService::OpenFilesService(Handler files, UrlHandler url)
    : m_files(std::move(files)), m_url(std::move(url)) {
  const char* id = std::getenv("WNDMAC_APPLICATION_ID");
  if (!id || !*id) id = kDefaultApplicationId;
  if (!g_application_id_is_valid(id)) {
    PlatformSystemLog(std::string("wndmac: invalid application id ") + id);
    return;
  }
  m_app = g_application_new(id, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(m_app, "open", G_CALLBACK(OnOpen), this);
  g_signal_connect(m_app, "activate", G_CALLBACK(Activate), nullptr);
  GError* error = nullptr;
  if (!g_application_register(m_app, nullptr, &error) || g_application_get_is_remote(m_app)) {
    PlatformSystemLog(std::string("wndmac: opened files are not received: ") +
                      (error ? error->message : "another instance holds the id"));
    g_clear_error(&error);
  }
}

OpenFilesService::~OpenFilesService() {
  if (m_app) g_object_unref(m_app);
}

void OpenFilesService::OnOpen(GApplication*, void* files, int count, const char*, void* self) {
  auto* service = static_cast<OpenFilesService*>(self);
  GFile** list = static_cast<GFile**>(files);
  std::vector<std::string> paths;
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    if (gchar* path = g_file_get_path(list[i])) {
      paths.emplace_back(path);
      g_free(path);
    } else if (gchar* uri = g_file_get_uri(list[i])) {
      urls.emplace_back(uri);
      g_free(uri);
    }
  }
  if (!paths.empty()) service->m_files(paths);
  for (const std::string& url : urls) service->m_url(url);
}

}  // namespace wndmac
