#include "teld/platform/http_client.h"

#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace teld {
namespace platform {

namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

struct BodySink {
  std::string* body;
  size_t maxBytes;
  bool overflowed = false;
};

// Keeps the decoded answer up to its cap; past it the transfer ends.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (size * count > sink->maxBytes - sink->body->size()) {
    sink->overflowed = true;
    return 0;
  }
  sink->body->append(data, size * count);
  return size * count;
}

int CheckAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

// Adds the extra CA file to the store the system's CAs are already in.
CURLcode AddCaFile(CURL*, void* sslContext, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!store || X509_STORE_load_file(store, path->c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient(std::string extraCaFile)
    : extraCaFile_(std::move(extraCaFile)) {
  GlobalInit();
}

HttpResponse HttpClient::Post(const HttpRequest& request,
                              const std::atomic<bool>* abort) const {
  HttpResponse response;
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    response.error = "the HTTP client could not be created";
    return response;
  }
  CURL* c = curl.get();
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
  BodySink sink{&response.body, request.maxBodyBytes};
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckAbort);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, abort);
  if (!extraCaFile_.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &extraCaFile_);
  }
  if (request.totalTimeoutMs > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
  }
  if (request.idleTimeoutSeconds > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.idleTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.idleTimeoutSeconds);
  }
  if (!request.acceptEncoding.empty()) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, request.acceptEncoding.c_str());
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& header : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
    if (!appended) {
      response.error = "out of memory";
      return response;
    }
    headers.release();
    headers.reset(appended);
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (!request.form.empty()) {
    mime.reset(curl_mime_init(c));
    for (const MultipartField& field : request.form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, field.name.c_str());
      curl_mime_data(part, field.content.data(), field.content.size());
      if (!field.fileName.empty()) curl_mime_filename(part, field.fileName.c_str());
      if (!field.contentType.empty()) curl_mime_type(part, field.contentType.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  }

  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (sink.overflowed) {
    response.body.clear();
    response.error = "the answer is longer than " +
                     std::to_string(request.maxBodyBytes) + " bytes; it is not read";
    return response;
  }
  if (code != CURLE_OK) {
    response.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return response;
  }
  response.transportOk = true;
  return response;
}

}  // namespace platform
}  // namespace teld
