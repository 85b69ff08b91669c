#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qado::config {

// One embedded file: its path below the pages folder ("/index.html", "/assets/main-9kxz0EVp.js")
// and its bytes as one Brotli stream. Both views point at storage that outlives the table (the
// generated arrays of the program, or a test's own buffers).
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const AssetEntry> entries);

  // The decompressed bytes of the file with exactly this key; none when the key is not in the table
  // (or its stream is damaged). Each call decompresses anew.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Every key, sorted.
  std::vector<std::string_view> keys() const;
  std::size_t size() const { return index_.size(); }

  // The script hash sources a page's policy admits: those for every page, then the page's own.
  std::vector<std::string_view> script_hashes(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, std::span<const std::uint8_t>> index_;
};

// The whole Brotli stream decoded; none when it is damaged or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// The content type of an answer, from the key's extension.
std::string_view content_type_for(std::string_view key);

// The Content-Security-Policy header: the policy with the script hash sources added to the sources
// allowed for scripts (the policy as is when there are none).
std::string content_security_header(std::string_view policy,
                                    std::span<const std::string_view> script_hashes);

struct AssetResponse {
  std::string key;  // the key that was served, after the fallbacks
  std::vector<std::uint8_t> bytes;
  std::string_view content_type;
  std::optional<std::string> content_security_policy;  // set on HTML answers only
};

// Answers a web view's request for `path` (the address's path, "/" for the root): the file with
// that key, else path + ".html", else path + "/index.html", else the settings page. None only when
// not even the settings page can be read.
std::optional<AssetResponse> answer_request(const AssetTable& table, std::string_view policy,
                                            std::string_view path);

// The program's own table and policy, generated from the staged pages when the program is built.
std::span<const AssetEntry> embedded_asset_entries();
std::string_view content_security_policy();
AssetTable embedded_assets();

}  // namespace qado::config
