// HTTPS through libcurl: the system certificate store (or a given CA file), proxies from the
// environment (libcurl's own handling of https_proxy, no_proxy, ...), https only, redirects
// included, and every body bounded by the caller's limit, checked as it arrives.
//
// libcurl is opened at the first transfer, not linked: with its TLS, LDAP and SSH libraries it
// would be a large share of what the loader maps and relocates before the first window, for an
// update check that comes long after the start. Its header gives the types and constants only.
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "base/unique_fd.h"
#include "platform/linux/http_client.h"
#include "platform/linux/linux_factories.h"
#include "platform/log_sink.h"

namespace qado::platform::linux_desktop {
namespace {

// The functions the client calls, resolved from the loaded library.
struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
};

template <class F>
bool resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// Opens and sets up the library under that name; kept loaded for the life of the process, as
// libcurl may not be set up twice. A failure is tried again at the next transfer (the package may
// have been installed meanwhile) and logged each time.
Result<const CurlLibrary*> load_curl(const std::string& name) {
  static std::mutex mutex;
  // Never freed: a transfer still under way as the process ends keeps its functions.
  static auto& loaded = *new std::map<std::string, CurlLibrary>;
  std::lock_guard lock(mutex);
  if (auto found = loaded.find(name); found != loaded.end()) return &found->second;
  auto refuse = [&name](const std::string& why) -> Result<const CurlLibrary*> {
    std::string text = "cannot load the HTTP library " + name + ": " + why;
    log_platform(text);
    return fail(std::move(text));
  };
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    return refuse(why ? why : "not found");
  }
  CurlLibrary curl;
  for (bool found : {resolve(library, "curl_global_init", curl.global_init),
                     resolve(library, "curl_easy_init", curl.easy_init),
                     resolve(library, "curl_easy_cleanup", curl.easy_cleanup),
                     resolve(library, "curl_easy_setopt", curl.easy_setopt),
                     resolve(library, "curl_easy_perform", curl.easy_perform),
                     resolve(library, "curl_easy_getinfo", curl.easy_getinfo),
                     resolve(library, "curl_easy_strerror", curl.easy_strerror)})
    if (!found) {
      dlclose(library);
      return refuse("it lacks a function the client calls");
    }
  if (CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return refuse(curl.easy_strerror(code));  // stays loaded: a half set-up library is not closed
  return &loaded.emplace(name, curl).first->second;
}

constexpr long MAX_REDIRECTS = 5;
constexpr long CONNECT_TIMEOUT_S = 20;

struct CurlFree {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;

// Where a body goes: a string or a file, never more than max bytes of it.
struct Sink {
  std::size_t max = 0;
  std::size_t taken = 0;
  bool over_limit = false;
  std::string* body = nullptr;
  int fd = -1;
  int write_errno = 0;
};

size_t take_body(char* data, size_t size, size_t count, void* target) {
  auto& sink = *static_cast<Sink*>(target);
  const size_t length = size * count;
  if (length > sink.max - sink.taken) {
    sink.over_limit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (sink.body) {
    sink.body->append(data, length);
  } else {
    for (size_t done = 0; done < length;) {
      ssize_t written = ::write(sink.fd, data + done, length - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        sink.write_errno = written < 0 ? errno : EIO;
        return CURL_WRITEFUNC_ERROR;
      }
      done += static_cast<size_t>(written);
    }
  }
  sink.taken += length;
  return length;
}

std::string limit_text(std::size_t max) {
  return "the answer is larger than the limit of " + std::to_string(max) + " bytes";
}

// Removes the partial download unless it was put in place.
struct PartialFile {
  std::string path;
  bool kept = false;
  ~PartialFile() {
    if (!kept) ::unlink(path.c_str());
  }
};

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(std::string library, std::filesystem::path ca_file)
      : library_(std::move(library)), ca_file_(std::move(ca_file)) {}

  Result<HttpResponse> get(std::string_view url, std::chrono::seconds timeout,
                           std::size_t max_bytes) override {
    HttpResponse response;
    Sink sink;
    sink.max = max_bytes;
    sink.body = &response.body;
    auto status = transfer(url, timeout, sink);
    if (!status) return fail(status.error());  // the partial body goes with the response
    response.status = *status;
    return response;
  }

  Status download(std::string_view url, const std::filesystem::path& target,
                  std::chrono::seconds timeout, std::size_t max_bytes) override {
    // Written beside the target so the final rename stays on one file system.
    PartialFile partial{target.string() + ".part-XXXXXX"};
    base::UniqueFd fd(mkostemp(partial.path.data(), O_CLOEXEC));
    if (!fd) {
      partial.kept = true;  // nothing was made
      return fail("cannot create a file beside " + target.string() + ": " + std::strerror(errno));
    }
    Sink sink;
    sink.max = max_bytes;
    sink.fd = fd.get();
    auto status = transfer(url, timeout, sink);
    if (!status) return fail(status.error());
    if (*status < 200 || *status >= 300)
      return fail("Download request failed with status: " + std::to_string(*status));
    if (::fsync(fd.get()) != 0 || !fd.close())
      return fail("cannot write " + partial.path + ": " + std::strerror(errno));
    if (std::rename(partial.path.c_str(), target.c_str()) != 0)
      return fail("cannot replace " + target.string() + ": " + std::strerror(errno));
    partial.kept = true;
    return Status();
  }

 private:
  // Performs the transfer into the sink; the HTTP status of the answer, or why none was taken.
  Result<long> transfer(std::string_view url, std::chrono::seconds timeout, Sink& sink) {
    auto library = load_curl(library_);
    if (!library) return fail(library.error());
    const CurlLibrary& lib = **library;
    CurlPtr curl(lib.easy_init(), CurlFree{&lib});
    if (!curl) return fail("cannot start an HTTP transfer");
    std::string address(url);
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    // Zero would mean "no limit" to libcurl; every transfer here is bounded.
    long limit = std::max<long>(1, static_cast<long>(timeout.count()));
    // An option that is refused (an older libcurl, a build without it) would silently lift a rule
    // such as https-only: no request is made then.
    const char* refused = nullptr;
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, const char* name, auto value) {
      if (refused) return;
      code = lib.easy_setopt(h, option, value);
      if (code != CURLE_OK) refused = name;
    };
    set(CURLOPT_ERRORBUFFER, "the error buffer", error_text);
    set(CURLOPT_URL, "the address", address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https only", "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https-only redirects", "https");
    set(CURLOPT_FOLLOWLOCATION, "redirects", 1L);
    set(CURLOPT_MAXREDIRS, "the redirect limit", MAX_REDIRECTS);
    set(CURLOPT_NOSIGNAL, "no signals", 1L);
    set(CURLOPT_CONNECTTIMEOUT, "the connect timeout", std::min(CONNECT_TIMEOUT_S, limit));
    set(CURLOPT_TIMEOUT, "the timeout", limit);
    set(CURLOPT_USERAGENT, "the user agent", "Qado");
    set(CURLOPT_WRITEFUNCTION, "the body sink", take_body);
    set(CURLOPT_WRITEDATA, "the body sink", static_cast<void*>(&sink));
    // libcurl reads zero as "no limit"; the sink still holds an empty body to zero bytes.
    if (sink.max > 0) {
      auto max = static_cast<curl_off_t>(
          std::min<std::size_t>(sink.max, std::numeric_limits<curl_off_t>::max()));
      set(CURLOPT_MAXFILESIZE_LARGE, "the size limit", max);
    }
    if (!ca_file_.empty()) set(CURLOPT_CAINFO, "the certificate file", ca_file_.c_str());
    if (refused)
      return fail(std::string("cannot set ") + refused +
                  " for the HTTP transfer: " + lib.easy_strerror(code));

    code = lib.easy_perform(h);
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) return fail(limit_text(sink.max));
    if (sink.write_errno != 0)
      return fail(std::string("cannot write the download: ") + std::strerror(sink.write_errno));
    if (code != CURLE_OK) return fail(error_text[0] ? error_text : lib.easy_strerror(code));
    long status = 0;
    lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  std::string library_;
  std::filesystem::path ca_file_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
  return std::make_unique<CurlHttpClient>(CURL_LIBRARY, "");
}

std::unique_ptr<HttpClient> make_http_client_with_ca(const std::filesystem::path& ca_file,
                                                     std::string library) {
  return std::make_unique<CurlHttpClient>(std::move(library), ca_file);
}

}  // namespace qado::platform::linux_desktop
