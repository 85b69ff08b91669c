#include "fake/fake_http.h"

#include <fstream>
#include <system_error>

namespace qado::fake {

using namespace qado::platform;

HttpResult FakeHttp::get(std::string_view url, std::chrono::seconds) {
  return answer("get", url);
}

HttpResult FakeHttp::download(std::string_view url, const std::filesystem::path& target,
                              std::chrono::seconds) {
  HttpResult result = answer("download", url);
  if (!result.error.empty() || result.status < 200 || result.status > 299) {
    result.body.clear();
    return result;
  }
  // Written beside the target and moved over it, so a failed write leaves the target alone.
  std::filesystem::path partial = target;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(result.body.data(), static_cast<std::streamsize>(result.body.size()));
    if (!out) result.error = "cannot write " + partial.string();
  }
  std::error_code ec;
  if (result.error.empty()) std::filesystem::rename(partial, target, ec);
  if (ec) result.error = "cannot write " + target.string();
  if (!result.error.empty()) {
    std::filesystem::remove(partial, ec);
    result.status = 0;
  }
  result.body.clear();
  return result;
}

HttpResult FakeHttp::answer(std::string_view op, std::string_view url) {
  std::lock_guard lock(mutex_);
  core_.log("http." + std::string(op) + " " + std::string(url));
  requests_.emplace_back(url);
  const auto it = table_.find(url);
  if (it == table_.end()) return HttpResult{0, {}, "no answer from " + std::string(url)};
  return it->second;
}

void FakeHttp::set_response(std::string url, HttpResult result) {
  std::lock_guard lock(mutex_);
  table_[std::move(url)] = std::move(result);
}

std::vector<std::string> FakeHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace qado::fake
