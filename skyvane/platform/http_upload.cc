#include "skyvane/platform/http_upload.h"

#include <memory>
#include <string>
#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace skyvane {
namespace platform {

namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Counts the answer's bytes; past the cap the transfer ends.
size_t countBody(char*, size_t size, size_t count, void* user) {
  auto* counted = static_cast<size_t*>(user);
  *counted += size * count;
  return *counted > kMaxAnswerBytes ? 0 : size * count;
}

// The extra CA joins the system's CAs instead of replacing them.
CURLcode addCaFile(CURL*, void* sslContext, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!store || X509_STORE_load_file(store, path->c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

UploadResult postForm(const UploadForm& form) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  UploadResult result;
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  std::unique_ptr<curl_mime, MimeDeleter> mime(
      curl ? curl_mime_init(curl.get()) : nullptr);
  if (!curl || !mime) {
    result.error = "the HTTP client could not be created";
    return result;
  }
  CURL* c = curl.get();

  curl_mimepart* file = curl_mime_addpart(mime.get());
  curl_mime_name(file, "FILE");
  if (curl_mime_filedata(file, form.filePath.c_str()) != CURLE_OK) {
    result.error = "the report zip \"" + form.filePath + "\" cannot be read";
    return result;
  }
  curl_mime_filename(file, form.fileName.c_str());
  curl_mime_type(file, "application/octet-stream");
  for (const auto& [name, value] : form.fields) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
  }

  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, form.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, countBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.bodySize);
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, form.connectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, form.stallSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, form.totalSeconds);
  if (!form.caFile.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addCaFile);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &form.caFile);
  }

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_WRITE_ERROR && result.bodySize > kMaxAnswerBytes) {
    result.error = "the answer is longer than " +
                   std::to_string(kMaxAnswerBytes) + " bytes; it is not read";
    return result;
  }
  if (code != CURLE_OK) {
    result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return result;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.answered = true;
  return result;
}

}  // namespace platform
}  // namespace skyvane
