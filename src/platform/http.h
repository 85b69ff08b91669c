#pragma once
// HTTPS for the self-updater: server certificates checked against the system store, proxies taken
// from the environment, never redirected to plain HTTP. Blocking; callable from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qado::platform {

struct HttpResult {
  long status = 0;    // HTTP status; 0 when no answer arrived
  std::string body;   // the answer's body (get only)
  std::string error;  // transport error text; empty when an answer arrived
};

// The largest body each call accepts; a larger answer fails the transfer.
inline constexpr std::uint64_t MAX_GET_BYTES = 1 << 20;
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = 256 << 20;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResult get(std::string_view url, std::chrono::seconds timeout) = 0;
  // Streams the body into the file (replaced whole only when the download completes).
  virtual HttpResult download(std::string_view url, const std::filesystem::path& target,
                              std::chrono::seconds timeout) = 0;
};

}  // namespace qado::platform
