/*
 * Looks for a newer version in a JSON manifest at the configured HTTPS endpoint, announces it, and
 * installs it after checking a minisign signature with libsodium. check_for_update is the shared
 * core: make_updater checks the endpoint and key, an HTTP get fetches the manifest, and
 * parse_manifest picks the package. schedule_update_checks starts a chain of timers in which each
 * pass runs on its own thread and arms the next one after CHECK_INTERVAL. install_update checks
 * again, downloads to a random temporary name, verifies the file signature and then the trusted
 * comment, starts the installer, and removes the file when control comes back.
 */
#include "shell/update.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/notice.h"
#include "config/semver.h"
#include "settings/limits.h"
#include "settings/log.h"

namespace qado::shell {
namespace {

using platform::fail;
using Bytes = std::vector<unsigned char>;

// The offered version is kept in `update_seen`.
static_assert(config::MAX_VERSION_BYTES <= settings::MAX_UPDATE_SEEN_BYTES);

// How long the update notice stays, in milliseconds, passed to notify_with_duration.
constexpr std::uint64_t ANNOUNCEMENT_MS = 5000;
constexpr std::chrono::seconds MANIFEST_TIMEOUT{30};
constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{600};

// minisign's binary layouts: algorithm (2 bytes), key id (8), then the key or the signature.
constexpr std::size_t KEY_ID_BYTES = 8;
// With libsodium's 32-byte Ed25519 public key this is 2 + 8 + 32 = 42 bytes.
constexpr std::size_t PUBLIC_KEY_BYTES = 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES;
// With the 64-byte Ed25519 signature this is 2 + 8 + 64 = 74 bytes.
constexpr std::size_t SIGNATURE_BYTES = 2 + KEY_ID_BYTES + crypto_sign_BYTES;
constexpr std::string_view ALG_LEGACY = "Ed";     // Ed25519 over the file itself
constexpr std::string_view ALG_PREHASHED = "ED";  // Ed25519 over the file's BLAKE2b-512
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// sodium_init must run before the other libsodium calls, and call_once keeps concurrent first
// users, such as a check thread and an install, from racing on it.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing could be verified
  });
}

std::optional<Bytes> decode_base64(std::string_view text) {
  init_sodium();
  // Every 4 base64 characters give at most 3 bytes, and the extra 3 cover a final partial group.
  // For example, 44 characters encoding 32 bytes allocate 36 bytes and are shrunk to 32 below.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With no ignore set, sodium_base642bin stops at the first character that is not base64. The end
  // check turns trailing text, such as a stray line break, into a failure instead of a silent cut.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The lines of a minisign file, without their line breaks (a CR before a LF included).
std::vector<std::string_view> split_lines(std::string_view text) {
  // A text that ends with a line break gives no empty last line. For example, "a\r\nb\n" gives "a"
  // and "b", while "a\n\nb" keeps the empty middle line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, KEY_ID_BYTES> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The key argument is itself base64 of a whole minisign key file; the key is taken from that
// file's second line.
platform::Result<PublicKey> parse_public_key(std::string_view pubkey_base64) {
  auto file = decode_base64(pubkey_base64);
  if (!file) return fail("the update key is not base64");
  auto lines = split_lines(as_text(*file));
  if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
    return fail("the update key is not a minisign public key");
  auto raw = decode_base64(lines[1]);
  // Keys accept only the "Ed" tag; the prehashed tag exists only for signatures.
  if (!raw || raw->size() != PUBLIC_KEY_BYTES || as_text(*raw).substr(0, 2) != ALG_LEGACY)
    return fail("the update key is not a minisign public key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, KEY_ID_BYTES, key.id.begin());
  std::copy_n(raw->begin() + 2 + KEY_ID_BYTES, key.key.size(), key.key.begin());
  return key;
}

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, KEY_ID_BYTES> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> comment_signature{};
};

// The signature argument is base64 of a four-line minisign file: an untrusted comment, the file
// signature, the trusted comment, and the signature over the trusted comment.
platform::Result<Signature> parse_signature(std::string_view signature_base64) {
  constexpr std::string_view MALFORMED = "the package signature is not a minisign signature";
  auto file = decode_base64(signature_base64);
  if (!file) return fail("the package signature is not base64");
  auto lines = split_lines(as_text(*file));
  if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
      !lines[2].starts_with(TRUSTED_PREFIX))
    return fail(std::string(MALFORMED));
  auto raw = decode_base64(lines[1]);
  auto comment_raw = decode_base64(lines[3]);
  if (!raw || raw->size() != SIGNATURE_BYTES || !comment_raw ||
      comment_raw->size() != crypto_sign_BYTES)
    return fail(std::string(MALFORMED));
  Signature signature;
  // "ED" marks a signature over the file's hash, "Ed" one over the file itself; any other tag is
  // refused before anything is read.
  std::string_view algorithm = as_text(*raw).substr(0, 2);
  if (algorithm == ALG_PREHASHED)
    signature.prehashed = true;
  else if (algorithm != ALG_LEGACY)
    return fail("the package signature uses an unknown algorithm");
  std::copy_n(raw->begin() + 2, KEY_ID_BYTES, signature.key_id.begin());
  std::copy_n(raw->begin() + 2 + KEY_ID_BYTES, crypto_sign_BYTES, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  std::copy_n(comment_raw->begin(), crypto_sign_BYTES, signature.comment_signature.begin());
  return signature;
}

// What the file signature covers: the file's BLAKE2b-512 (prehashed) or the whole file (legacy).
platform::Result<Bytes> signed_message(const std::filesystem::path& file, bool prehashed) {
  // The stream is opened before the branch, so a missing download fails the same way in both
  // forms.
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the downloaded package");
  if (!prehashed) {
    // The legacy form signs the file itself, so it is held whole: only up to a size that one
    // allocation of the known size can take.
    std::error_code error;
    // The size is checked before allocating, so an oversized package fails with a message instead
    // of an allocation of its full size.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return fail("cannot read the downloaded package");
    if (size > LEGACY_SIGNED_MAX_BYTES)
      return fail("the package is too large for its legacy signature");
    Bytes content;
    try {
      content.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return fail("not enough memory to verify the package");
    }
    in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // Comparing gcount with the size taken earlier also catches a file that shrank between the two
    // reads.
    if (in.bad() || static_cast<std::uintmax_t>(in.gcount()) != size)
      return fail("cannot read the downloaded package");
    return content;
  }
  // An unkeyed 64-byte BLAKE2b is streamed in 64 KiB blocks, so memory use does not grow with the
  // package size.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::array<char, 64 * 1024> buffer;
  // The last read sets failbit with a partial count that is still hashed. Only bad() below marks a
  // real read error, as opposed to reaching the end of the file.
  while (in) {
    in.read(buffer.data(), buffer.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return fail("cannot read the downloaded package");
  Bytes digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// The running version becomes a Version with an empty second member, and the offered one must rank
// strictly above it; an equal version is not newer.
bool newer(const config::Version& offered, const config::SemVer& running) {
  return config::compare_precedence(offered, config::Version{running, {}}) > 0;
}

// The endpoint of the configuration, once it and the key are known to be usable.
platform::Result<std::string> make_updater(const app::App& app) {
  const auto& updater = app.context.updater;
  // Only the first configured endpoint is used.
  std::string_view endpoint = updater.endpoints.front();
  if (!endpoint.starts_with("https://"))
    return fail("the update endpoint is not an HTTPS address: " + std::string(endpoint));
  // The key is parsed here only so that a broken key fails before any network request; the parsed
  // value is thrown away.
  if (auto key = parse_public_key(updater.pubkey); !key) return fail(key.error());
  return std::string(endpoint);
}

bool http_ok(long status) {
  return status >= 200 && status <= 299;
}

// A file name in the temporary folder that no other download uses.
std::filesystem::path download_path(app::App& app) {
  // The 8 random bytes become 16 hex characters; the 17th array slot holds the terminator that
  // sodium_bin2hex writes.
  init_sodium();
  std::array<unsigned char, 8> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 17> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  auto folder = app.platform.folders().temp;
  // Falls back to settings::temp_dir when the platform reports no temporary folder.
  if (folder.empty()) folder = settings::temp_dir();
  return folder / ("qado-update-" + std::string(hex.data()));
}

}  // namespace

// ordered_json keeps "version" before "notes" in the output.
std::string serialize_update_info(const UpdateInfo& info) {
  nlohmann::ordered_json json;
  json["version"] = info.version;
  json["notes"] = info.notes;
  return json.dump();
}

platform::Result<std::optional<Update>> parse_manifest(std::string_view manifest_json,
                                                       const config::SemVer& running) {
  // Parsing with exceptions off gives a discarded value on malformed JSON, which is reported as
  // not an object.
  auto manifest = nlohmann::json::parse(manifest_json, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return fail("the update manifest is not a JSON object");
  auto version_field = manifest.find("version");
  if (version_field == manifest.end() || !version_field->is_string())
    return fail("the update manifest has no version");
  std::string version = version_field->get<std::string>();
  auto offered = config::parse_version(version);
  if (!offered)
    return fail("the update manifest's version is not a semantic version: " +
                settings::clip_for_log(version));
  // An offer that is not newer succeeds with no update before the notes and the package are looked
  // at, so faults there cannot fail such a check.
  if (!newer(*offered, running)) return std::optional<Update>();

  Update update;
  update.info.version = version;
  // Notes that are absent or null leave the text empty; any other type that is not a string fails
  // the whole manifest.
  if (auto notes = manifest.find("notes"); notes != manifest.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail("the update manifest's notes are not text");
    update.info.notes = notes->get<std::string>();
  }
  // Without "platforms" the top-level object carries "url" and "signature"; with it, the first
  // PLATFORM_KEYS entry that is an object is used and entries that are not objects are skipped.
  const nlohmann::json* package = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return fail("the update manifest's platforms are not an object");
    package = nullptr;
    for (std::string_view key : PLATFORM_KEYS) {
      if (auto entry = platforms->find(key); entry != platforms->end() && entry->is_object()) {
        package = &*entry;
        break;
      }
    }
    // The message names PLATFORM_KEYS[0] even when several keys were tried.
    if (!package)
      return fail("the update manifest offers no package for " + std::string(PLATFORM_KEYS[0]));
  }
  auto url = package->find("url");
  auto signature = package->find("signature");
  if (url == package->end() || !url->is_string() || signature == package->end() ||
      !signature->is_string())
    return fail("the update manifest has no package url and signature for " +
                std::string(PLATFORM_KEYS[0]));
  update.url = url->get<std::string>();
  update.signature = signature->get<std::string>();
  return std::optional<Update>(std::move(update));
}

// Checks run in order: the key, the signature file, the key ids, the file signature, then the
// trusted comment. The first failure is returned.
platform::Status verify_minisign(const std::filesystem::path& file,
                                 std::string_view signature_base64,
                                 std::string_view pubkey_base64) {
  auto key = parse_public_key(pubkey_base64);
  if (!key) return fail(key.error());
  auto signature = parse_signature(signature_base64);
  if (!signature) return fail(signature.error());
  // The key ids are compared before any reading, so a package signed with another key fails
  // without hashing the file.
  if (signature->key_id != key->id)
    return fail("the package was signed with another key than the update key");
  auto message = signed_message(file, signature->prehashed);
  if (!message) return fail(message.error());
  if (crypto_sign_verify_detached(signature->signature.data(), message->data(), message->size(),
                                  key->key.data()) != 0)
    return fail("the package signature does not match the package");
  // The trusted comment's message is the 64-byte file signature followed by the comment text; a
  // 20-byte comment gives an 84-byte message.
  Bytes comment_message(signature->signature.begin(), signature->signature.end());
  comment_message.insert(comment_message.end(), signature->trusted_comment.begin(),
                         signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->comment_signature.data(), comment_message.data(),
                                  comment_message.size(), key->key.data()) != 0)
    return fail("the package signature's trusted comment is not signed by the update key");
  return {};
}

// A configuration failure from make_updater is returned without logging; only failures from the
// request onward are logged through `failed`.
platform::Result<std::optional<Update>> check_for_update(app::App& app) {
  auto endpoint = make_updater(app);
  if (!endpoint) return fail(endpoint.error());
  auto failed = [](std::string error) -> platform::Result<std::optional<Update>> {
    settings::log_line("update check failed: " + settings::clip_for_log(error));
    return fail(std::move(error));
  };
  // The manifest request is bounded both in time (30 s) and in size (MAX_MANIFEST_BYTES).
  auto answer = app.platform.http().get(*endpoint, MANIFEST_TIMEOUT, platform::MAX_MANIFEST_BYTES);
  if (!answer) return failed(answer.error());
  if (!http_ok(answer->status))
    return failed("Manifest request failed with status: " + std::to_string(answer->status));
  auto update = parse_manifest(answer->body, app.context.package.version);
  if (!update) return failed(update.error());
  return update;
}

// One pass only, reading the settings once. It returns at once when auto_update is off, and
// failures and "no update" end it silently here because check_for_update already logged them.
void update_check_loop(app::App& app) {
  settings::Settings copy = settings::current_settings(app.store);
  if (!copy.auto_update) return;
  auto checked = check_for_update(app);
  if (!checked || !checked->has_value()) return;
  const UpdateInfo& info = (*checked)->info;
  (void)app.emit_json("update-available", serialize_update_info(info));
  // "update-available" is emitted on every pass that finds an offer, but the notice and the
  // update_seen write happen only for a version not seen before, so each version is announced
  // once.
  if (info.version == copy.update_seen) return;
  settings::update_settings(app.store,
                            [&](settings::Settings& s) { s.update_seen = info.version; });
  // Only "en" gives the English notice; every other language gets the Arabic one.
  bool english = copy.lang == "en";
  std::string title = english ? "Update available" : "فيه تحديث جديد";
  std::string detail = english ? "Version " + info.version + " is ready. Open Qado to install it."
                               : "الإصدار " + info.version + " جاهز. افتح قدو عشان تثبّته.";
  notify_with_duration(app, app::NoticeKind::Info, title, detail, "", "", ANNOUNCEMENT_MS);
}

namespace {

// Each pass arms the next, so the checks go on for as long as the timers run; `app` is captured by
// reference and must outlive them.
void schedule_update_pass(app::App& app, std::chrono::milliseconds delay) {
  // The timer only starts the pass: a check waits on the network, the timer thread never does.
  app.timers.schedule(delay, [&app] {
    try {
      app.threads.start("the update check", [&app] {
        app::run_guarded("the update check", [&app] { update_check_loop(app); });
        // The next pass is armed after run_guarded returns, so a failed check does not end the
        // chain.
        schedule_update_pass(app, CHECK_INTERVAL);
      });
    } catch (const std::exception& error) {
      settings::log_line(std::string("update check not started: ") + error.what());
      // When the thread cannot start, the failure is logged and the chain is armed again instead
      // of ending.
      schedule_update_pass(app, CHECK_INTERVAL);
    }
  });
}

}  // namespace

// The first check comes after FIRST_CHECK_DELAY and the later ones every CHECK_INTERVAL after the
// previous pass.
void schedule_update_checks(app::App& app) {
  schedule_update_pass(app, FIRST_CHECK_DELAY);
}

// Like check_for_update, but hands out only the version and notes, without the package url and
// signature.
platform::Result<std::optional<UpdateInfo>> check_update(app::App& app) {
  auto update = check_for_update(app);
  if (!update) return fail(update.error());
  if (!update->has_value()) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>((*update)->info);
}

// The manifest is fetched again, so the url and signature come from the current manifest and not
// from an earlier check.
platform::Status install_update(app::App& app) {
  auto checked = check_for_update(app);
  if (!checked) return fail(checked.error());
  // "none" is the error text the caller gets when no newer version is offered.
  if (!checked->has_value()) return fail("none");
  const Update& update = **checked;
  settings::log_line("installing update " + settings::clip_for_log(update.info.version));

  auto install = [&]() -> platform::Status {
    auto package = download_path(app);
    // A status outside 2xx fails the download with "Download request failed with status: N".
    platform::Status status = app.platform.http().download(update.url, package, DOWNLOAD_TIMEOUT,
                                                           platform::MAX_PACKAGE_BYTES);
    // Each step runs only when the previous one succeeded, so `status` holds the first failure.
    if (status) status = verify_minisign(package, update.signature, app.context.updater.pubkey);
    if (status) status = app.platform.launcher().start_installer(package);
    // Only reached when the package was refused or the launcher did not restart the program.
    std::error_code ignored;
    // The error_code form keeps a file that was never created, or is already gone, from throwing
    // here.
    std::filesystem::remove(package, ignored);
    return status;
  };
  auto status = install();
  if (!status)
    settings::log_line("update install failed: " + settings::clip_for_log(status.error()));
  return status;
}

}  // namespace qado::shell
