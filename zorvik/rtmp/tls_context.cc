// The process-wide TLS client context: verification on against the system
// store and the library's CA file, created once even under concurrent
// first initialisations, and freed when the library that made it unloads.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <mutex>
#include <string>

#include "zorvik/rtmp/rtmp.h"

SSL_CTX* RTMP_TLS_ctx = nullptr;

namespace {

std::mutex g_ca_mutex;
std::string g_ca_file;
std::once_flag g_tls_once;
// Set before any thread starts (static initialisation of the host library).
const zorvik::rtmp::CaFileStore* g_store = nullptr;

}  // namespace

namespace zorvik::rtmp {

void UseCaFileStore(const CaFileStore* store) { g_store = store; }

std::string TlsCaFile() {
  if (g_store) return g_store->get();
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  return g_ca_file;
}

}  // namespace zorvik::rtmp

void RTMP_TLS_SetCAFile(const char* path) {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  if (g_store)
    g_store->set(path);
  else
    g_ca_file = path ? path : "";
  // A context made earlier learns the file too.
  if (RTMP_TLS_ctx && path && *path) SSL_CTX_load_verify_locations(RTMP_TLS_ctx, path, nullptr);
}

namespace {

// Frees the context at the unload of the library that holds this code (or
// at exit). Made after the TLS library's own start-up, so that at exit it
// goes before that library's clean-up. Sessions still open keep their own
// reference to the context.
class ContextOwner {
 public:
  explicit ContextOwner(SSL_CTX* ctx) : m_ctx(ctx) {}
  ~ContextOwner() {
    std::lock_guard<std::mutex> lock(g_ca_mutex);
    if (RTMP_TLS_ctx == m_ctx) RTMP_TLS_ctx = nullptr;
    SSL_CTX_free(m_ctx);
  }
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;

 private:
  SSL_CTX* m_ctx;
};

}  // namespace

void RTMP_TLS_Init(void) {
  std::call_once(g_tls_once, [] {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                         OPENSSL_INIT_ADD_ALL_DIGESTS,
                     nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return;
    // The named workaround bundle; the raw value would also weaken the
    // session under OpenSSL 3.
    SSL_CTX_set_options(ctx, SSL_OP_ALL);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const std::string ca = zorvik::rtmp::TlsCaFile();
    if (!ca.empty()) SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr);
    static ContextOwner owner(ctx);
    std::lock_guard<std::mutex> lock(g_ca_mutex);
    RTMP_TLS_ctx = ctx;
  });
}
