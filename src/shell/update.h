#pragma once
// Updates: the background check, the two page commands, and the verification of a downloaded
// package against the minisign key of the configuration before it replaces the program.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "config/app_config.h"
#include "platform/result.h"

namespace qado::shell {

// An available update as the pages see it.
struct UpdateInfo {
  std::string version;
  std::string notes;  // empty when the release has none
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// {"version":...,"notes":...} as compact JSON text, both strings, keys in this order: the payload
// of `update-available` and the reply of `check_update`. Text, because a JSON value would sort
// the keys.
std::string serialize_update_info(const UpdateInfo& info);

// A release newer than the running one, with the package offered for this platform.
struct Update {
  UpdateInfo info;
  std::string url;        // the package's HTTPS address
  std::string signature;  // base64 of the package's minisign signature file
};

// The manifest's keys for this build's package under `platforms`, looked up in this order.
#if defined(_WIN32)
inline constexpr std::array<std::string_view, 2> PLATFORM_KEYS = {"windows-x86_64-nsis",
                                                                  "windows-x86_64"};
#else
inline constexpr std::array<std::string_view, 1> PLATFORM_KEYS = {"linux-x86_64"};
#endif

// Reads a manifest: no update when its version is not newer than `running`, else the update; an
// error text when the manifest is malformed or offers nothing for this platform.
platform::Result<std::optional<Update>> parse_manifest(std::string_view manifest_json,
                                                       const config::SemVer& running);

// Verifies `file` against `signature_base64` (base64 of a minisign signature file) with
// `pubkey_base64` (base64 of a minisign public key file): the key id, the signature over the file
// (prehashed or legacy) and the signature of the trusted comment. An error text says what failed.
platform::Status verify_minisign(const std::filesystem::path& file,
                                 std::string_view signature_base64, std::string_view pubkey_base64);

// Asks the endpoint of the configuration: an error text, no update, or the update. A failed check
// writes "update check failed: {}" to the log.
platform::Result<std::optional<Update>> check_for_update(app::App& app);

// One pass of the background update check, run 45 s after start and then once a day by
// `schedule_update_checks`: when `auto_update` is on, checks, emits `update-available` for an
// update and announces a version not yet seen with a notice (remembering it in `update_seen`).
void update_check_loop(app::App& app);

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{45};
inline constexpr std::chrono::seconds CHECK_INTERVAL{86'400};
// A package signed in minisign's legacy form (over the file itself) is verified up to this size;
// a prehashed signature has no limit.
inline constexpr std::uintmax_t LEGACY_SIGNED_MAX_BYTES = 64u * 1024 * 1024;

// Arms the background check: the first pass 45 s after start, then one every 86,400 s, each on a
// thread of the application's, until the timers stop.
void schedule_update_checks(app::App& app);

// Command `check_update`: no update (the page gets null) or the update's info; fails with the
// error text. Changes nothing.
platform::Result<std::optional<UpdateInfo>> check_update(app::App& app);

// Command `install_update`: fails with "none" when nothing newer is offered, or with the error
// text of the check, download, verification or installation. On success the program file has been
// replaced and the program restarted, so on a real desktop the call does not return.
platform::Status install_update(app::App& app);

}  // namespace qado::shell
