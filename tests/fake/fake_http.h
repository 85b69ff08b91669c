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

  platform::HttpResult get(std::string_view url, std::chrono::seconds timeout) override;
  platform::HttpResult download(std::string_view url, const std::filesystem::path& target,
                                std::chrono::seconds timeout) override;

  void set_response(std::string url, platform::HttpResult result);
  std::vector<std::string> requests() const;

 private:
  platform::HttpResult answer(std::string_view op, std::string_view url);

  FakeCore& core_;
  mutable std::mutex mutex_;
  std::map<std::string, platform::HttpResult, std::less<>> table_;
  std::vector<std::string> requests_;
};

}  // namespace qado::fake
