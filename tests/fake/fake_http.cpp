/*
 * Both `get` and `download` go through `answer`, which, under the mutex, logs the call in the
 * core, appends the URL to the request list and looks it up in the table that `set_response`
 * fills. An unknown URL, or a stored body larger than `max_bytes`, ends the request with an error,
 * and a stored error comes back as it is. `download` also turns away statuses outside 200–299 and
 * writes the body to disk. Timeouts are accepted and ignored.
 */
#include "fake/fake_http.h"

#include <fstream>
#include <system_error>

namespace qado::fake {

using namespace qado::platform;

Result<HttpResponse> FakeHttp::get(std::string_view url, std::chrono::seconds,
                                   std::size_t max_bytes) {
  return answer("get", url, max_bytes);
}

Status FakeHttp::download(std::string_view url, const std::filesystem::path& target,
                          std::chrono::seconds, std::size_t max_bytes) {
  auto result = answer("download", url, max_bytes);
  if (!result) return fail(result.error());
  // A stored 404, for example, fails with "status: 404" before any file is touched.
  if (result->status < 200 || result->status > 299)
    return fail("Download request failed with status: " + std::to_string(result->status));
  // Written beside the target and moved over it, so a failed write leaves the target alone.
  std::filesystem::path partial = target;
  // For example, "setup.zip" is first written as "setup.zip.part".
  partial += ".part";
  bool written = false;
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(result->body.data(), static_cast<std::streamsize>(result->body.size()));
    // The stream's state right after the write decides success.
    written = static_cast<bool>(out);
  }
  std::error_code ec;
  if (written) std::filesystem::rename(partial, target, ec);
  // After a failed write or rename the part file is removed, and the result of the removal is not
  // reported.
  if (!written || ec) {
    std::filesystem::remove(partial, ec);
    return fail("cannot write " + target.string());
  }
  return Status();
}

Result<HttpResponse> FakeHttp::answer(std::string_view op, std::string_view url,
                                      std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  core_.log("http." + std::string(op) + " " + std::string(url));
  requests_.emplace_back(url);
  const auto it = table_.find(url);
  // An unknown URL fails the way a transport error would.
  if (it == table_.end()) return fail("no answer from " + std::string(url));
  // Only a stored success is size-checked, and a body of exactly `max_bytes` passes: with a limit
  // of 10, a 10-byte body passes and an 11-byte one fails.
  if (it->second && it->second->body.size() > max_bytes)
    return fail("the answer is larger than the limit of " + std::to_string(max_bytes) + " bytes");
  return it->second;
}

void FakeHttp::set_response(std::string url, Result<HttpResponse> result) {
  std::lock_guard lock(mutex_);
  // A later answer for the same URL replaces the earlier one.
  table_.insert_or_assign(std::move(url), std::move(result));
}

std::vector<std::string> FakeHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace qado::fake
