#pragma once
// HTTPS for the self-updater: server certificates checked against the system store, proxies taken
// from the environment, never redirected to plain HTTP, bodies bounded in size. Blocking; callable
// from any thread.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qado::platform {

// The largest update manifest and the largest installer package taken.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_PACKAGE_BYTES = 256 * 1024 * 1024;

// An answer of the server, whatever its status.
struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The answer, or the transport error (no answer, a refused redirect, a body over max_bytes); no
  // partial body is kept on error.
  virtual Result<HttpResponse> get(std::string_view url, std::chrono::seconds timeout,
                                   std::size_t max_bytes = MAX_MANIFEST_BYTES) = 0;
  // Streams a 2xx answer's body into the file, which is replaced whole only when the download
  // completes; any other status, a transport error or a body over max_bytes is an error and
  // leaves the file as it was.
  virtual Status download(std::string_view url, const std::filesystem::path& target,
                          std::chrono::seconds timeout,
                          std::size_t max_bytes = MAX_PACKAGE_BYTES) = 0;
};

}  // namespace qado::platform
