/*
 * Serves the program's embedded pages. An AssetTable maps keys to Brotli streams and decompresses
 * one on each get. answer_request tries a chain of keys for a request path, and each HTML answer
 * gets a Content-Security-Policy built from the policy plus any script hashes. Both hash lists
 * here are empty, so as shown that header equals the policy for every page.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace qado::config {
namespace {

// Digests of inline scripts that the web-view layer puts into every page. Ours injects none (its
// bridge is a user script, which the page's policy does not govern), so the list is empty.
constexpr std::array<std::string_view, 0> EVERY_PAGE_SCRIPT_HASHES{};

struct PageScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};
// Neither page has an inline script of its own.
constexpr std::array<PageScriptHashes, 2> PAGE_SCRIPT_HASHES{{
    {"/index.html", {}},
    {"/toast.html", {}},
}};

constexpr std::string_view INDEX_PAGE = "index.html";

bool ends_with_html(std::string_view key) {
  return key.ends_with(".html");
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> entries) {
  // A repeated key keeps the last entry's stream because insert_or_assign replaces. The map stores
  // only views, so the entries' keys and bytes must outlive the table.
  for (const AssetEntry& entry : entries) index_.insert_or_assign(entry.key, entry.brotli);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  return brotli_decompress(found->second);
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(index_.size());
  for (const auto& [key, bytes] : index_) out.push_back(key);
  // Sorted because unordered_map iteration order is unspecified; the logo search relies on this
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view key) const {
  std::vector<std::string_view> out(EVERY_PAGE_SCRIPT_HASHES.begin(),
                                    EVERY_PAGE_SCRIPT_HASHES.end());
  for (const PageScriptHashes& page : PAGE_SCRIPT_HASHES) {
    // Keys are compared exactly, leading slash included, so "index.html" without the slash gets no
    // page hashes.
    if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  // Sized first to the stored length and grown as needed.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // The decoder shrinks available_out as it writes, so the bytes produced so far are the buffer
    // size minus what is left; next_out is rebuilt from this count after any resize.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // trailing bytes after the stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> TYPES{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [ext, type] : TYPES) {
    // The first matching suffix wins; a key with an unknown extension or with none is sent as raw
    // bytes.
    if (key.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::string content_security_header(std::string_view policy,
                                    std::span<const std::string_view> script_hashes) {
  std::string header(policy);
  if (script_hashes.empty()) return header;

  std::string sources;
  for (std::string_view hash : script_hashes) sources.append(" ").append(hash);

  // Hashes join an existing script-src directive; without one, a new directive keeps 'self' so the
  // pages' own script files stay allowed.
  constexpr std::string_view DIRECTIVE = "script-src";
  std::size_t at = 0;
  for (;;) {
    // Directives are split on ';' after leading spaces are skipped, and only one named exactly
    // script-src matches, so script-src-elem is left alone.
    std::size_t start = header.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string_view directive = std::string_view(header).substr(start, end - start);
    if (directive.starts_with(DIRECTIVE) &&
        (directive.size() == DIRECTIVE.size() || directive[DIRECTIVE.size()] == ' ')) {
      // Inserting at the directive's end puts the hashes after its existing sources, e.g.
      // "script-src 'self'" with hash h becomes "script-src 'self' h".
      header.insert(end, sources);
      return header;
    }
    at = end + 1;
    if (at >= header.size()) break;
  }
  header.append("; script-src 'self'").append(sources);
  return header;
}

std::optional<AssetResponse> answer_request(const AssetTable& table, std::string_view policy,
                                            std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  const std::string base(path.empty() ? INDEX_PAGE : path);
  const std::array<std::string, 4> candidates{
      "/" + base, "/" + base + ".html", "/" + base + "/index.html", "/" + std::string(INDEX_PAGE)};
  for (const std::string& key : candidates) {
    std::optional<std::vector<std::uint8_t>> bytes = table.get(key);
    if (!bytes) continue;
    AssetResponse response{key, std::move(*bytes), content_type_for(key), std::nullopt};
    if (ends_with_html(key)) {
      const std::vector<std::string_view> hashes = table.script_hashes(key);
      response.content_security_policy = content_security_header(policy, hashes);
    }
    return response;
  }
  return std::nullopt;
}

AssetTable embedded_assets() {
  return AssetTable(embedded_asset_entries());
}

}  // namespace qado::config
