#pragma once
// HTTPS: answers from a table the test fills in by URL, and the URLs asked for, in order.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "platform/http.h"

namespace qado::fake {

class FakeHttp final : public platform::HttpClient {
 public:
  explicit FakeHttp(FakeCore& core) : core_(core) {}

  platform::Result<platform::HttpResponse> get(std::string_view url, std::chrono::seconds timeout,
                                               std::size_t max_bytes) override;
  platform::Status download(std::string_view url, const std::filesystem::path& target,
                            std::chrono::seconds timeout, std::size_t max_bytes) override;

  // The answer to a URL, or the transport error its request ends with.
  void set_response(std::string url, platform::Result<platform::HttpResponse> result);
  std::vector<std::string> requests() const;

 private:
  platform::Result<platform::HttpResponse> answer(std::string_view op, std::string_view url,
                                                  std::size_t max_bytes);

  FakeCore& core_;
  mutable std::mutex mutex_;
  std::map<std::string, platform::Result<platform::HttpResponse>, std::less<>> table_;
  std::vector<std::string> requests_;
};

}  // namespace qado::fake
