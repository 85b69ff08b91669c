// HTTPS through libcurl: the system certificate store (or a given CA file), proxies from the
// environment (libcurl's own handling of https_proxy, no_proxy, ...), https only, redirects
// included.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/linux/http_client.h"
#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr long MAX_REDIRECTS = 5;
constexpr long CONNECT_TIMEOUT_S = 20;

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;

// Where a body goes, and how much of it may come; a body that grows past the limit (one sent
// without a length) ends the transfer with a write error.
struct BodySink {
  std::string* text = nullptr;
  std::FILE* file = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* target) {
  auto& sink = *static_cast<BodySink*>(target);
  size_t bytes = size * count;
  sink.received += bytes;
  if (sink.received > sink.limit) {
    sink.too_large = true;
    return 0;
  }
  if (sink.text) {
    sink.text->append(data, bytes);
    return bytes;
  }
  return std::fwrite(data, 1, bytes, sink.file);
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::filesystem::path ca_file) : ca_file_(std::move(ca_file)) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  HttpResult get(std::string_view url, std::chrono::seconds timeout) override {
    HttpResult result;
    BodySink sink{.text = &result.body, .limit = MAX_GET_BYTES};
    transfer(url, timeout, sink, result);
    return result;
  }

  HttpResult download(std::string_view url, const std::filesystem::path& target,
                      std::chrono::seconds timeout) override {
    HttpResult result;
    // Written beside the target so the final rename stays on one file system.
    std::string partial = target.string() + ".part-XXXXXX";
    int fd = mkstemp(partial.data());
    if (fd < 0) {
      result.error = "cannot create a file beside " + target.string();
      return result;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
      close(fd);
      unlink(partial.c_str());
      result.error = "cannot write " + partial;
      return result;
    }
    BodySink sink{.file = file, .limit = MAX_DOWNLOAD_BYTES};
    transfer(url, timeout, sink, result);
    bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    bool complete = result.error.empty() && result.status >= 200 && result.status < 300;
    if (complete && !written) result.error = "cannot write " + partial;
    if (complete && written && std::rename(partial.c_str(), target.c_str()) != 0)
      result.error = "cannot replace " + target.string();
    if (!complete || !result.error.empty()) unlink(partial.c_str());
    return result;
  }

 private:
  void transfer(std::string_view url, std::chrono::seconds timeout, BodySink& sink,
                HttpResult& result) {
    CurlPtr curl(curl_easy_init());
    if (!curl) {
      result.error = "cannot start an HTTP transfer";
      return;
    }
    std::string address(url);
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Zero would mean "no limit" to libcurl; every transfer here is bounded.
    long limit = std::max<long>(1, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, std::min(CONNECT_TIMEOUT_S, limit));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limit);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Qado");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // An announced length over the limit is refused before the body comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
      result.status = 0;
      if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        result.error = "the answer is larger than " + std::to_string(sink.limit) + " bytes";
      else
        result.error = error_text[0] ? error_text : curl_easy_strerror(code);
      return;
    }
    result.status = status;
  }

  std::filesystem::path ca_file_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
  return std::make_unique<CurlHttpClient>("");
}

std::unique_ptr<HttpClient> make_http_client_with_ca(const std::filesystem::path& ca_file) {
  return std::make_unique<CurlHttpClient>(ca_file);
}

}  // namespace qado::platform::linux_desktop
