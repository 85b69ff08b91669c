// Updates end to end over real HTTPS: a local server on 127.0.0.1 with a certificate from a test CA
// made here, packages signed by the minisign command, and the installation over a stand-in program
// in a temporary folder (never the test binary itself).
#include "shell/update.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_desktop.h"
#include "https_server.h"
#include "platform/linux/http_client.h"
#include "platform/linux/self_update.h"
#include "settings/log.h"

namespace qado {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Holds the fixed minisign key pair that signs good packages; SetUp gives its public key to the
// updater.
const fs::path DATA = QADO_SOURCE_DIR "/tests/data/minisign";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view text) {
  // Truncates, so each call replaces the whole content.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string base64(std::string_view bytes) {
  // sodium_base64_ENCODED_LEN counts the NUL that sodium_bin2base64 writes, and pop_back removes
  // it. E.g. 3 bytes encode to 4 characters in a buffer of 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

int run(const std::string& command) {
  // The command's output is discarded. The result is std::system's raw wait status, which is 0
  // when the command succeeded.
  return std::system((command + " >/dev/null 2>&1").c_str());
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Sorted, so comparisons do not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

// Installs over a chosen program file instead of the running one.
class InstallOver final : public platform::Launcher {
 public:
  explicit InstallOver(platform::linux_desktop::RestartTarget target)
      : target_(std::move(target)) {}
  platform::Status reveal_file(const fs::path&, platform::LaunchDone) override {
    return platform::fail("not here");
  }
  platform::Status open_mail_link(std::string_view, platform::LaunchDone) override {
    return platform::fail("not here");
  }
  platform::Status open_web_link(std::string_view) override { return platform::fail("not here"); }
  platform::Status start_installer(const fs::path& package) override {
    // Replaces the chosen program file with the package and restarts it with the target's
    // arguments. The running test binary is not touched.
    return platform::linux_desktop::replace_and_restart(package, target_);
  }

 private:
  platform::linux_desktop::RestartTarget target_;
};

// The in-memory desktop with the real HTTPS client and the real installation.
class TestPlatform final : public platform::Platform {
 public:
  TestPlatform(fake::FakeDesktop& desktop, platform::HttpClient& http, platform::Launcher& launcher,
               fs::path temp)
      : d_(desktop), http_(http), launcher_(launcher), temp_(std::move(temp)) {}
  // Everything but the launcher, the HTTP client and the folders comes from the fake desktop.
  platform::MainThread& main_thread() override { return d_.main_thread(); }
  platform::Application& application() override { return d_.application(); }
  platform::WebWindows& web_windows() override { return d_.web_windows(); }
  platform::Tray& tray() override { return d_.tray(); }
  platform::GlobalShortcuts& shortcuts() override { return d_.shortcuts(); }
  platform::Desktop& desktop() override { return d_.desktop(); }
  platform::KeyboardInjector& injector() override { return d_.injector(); }
  platform::Clipboard& clipboard() override { return d_.clipboard(); }
  platform::InputWatch& input_watch() override { return d_.input_watch(); }
  platform::Autostart& autostart() override { return d_.autostart(); }
  platform::Launcher& launcher() override { return launcher_; }
  platform::HttpClient& http() override { return http_; }
  const platform::ImageCodec& image_codec() override { return d_.image_codec(); }
  // Both folders lie under the case's temporary folder, where log() reads qado.log.
  platform::Folders folders() override { return {temp_ / "data", temp_}; }

 private:
  fake::FakeDesktop& d_;
  platform::HttpClient& http_;
  platform::Launcher& launcher_;
  fs::path temp_;
};

class UpdateOverHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qado-update-XXXXXX").string();
    // mkdtemp rewrites XXXXXX in place, so the pattern must be a writable string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "served");
    auto at = [](std::string_view name) { return "'" + (root_ / name).string() + "'"; };
    write_file(root_ / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    // A CA valid for one day; the test HTTP client trusts it.
    ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Qado Test CA' "
                  "-keyout " +
                  at("ca.key") + " -out " + at("ca.pem")),
              0);
    // The server's key and signing request; the next command signs them with the test CA and the
    // extension file.
    ASSERT_EQ(run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " +
                  at("server.key") + " -out " + at("server.csr")),
              0);
    ASSERT_EQ(run("openssl x509 -req -days 1 -in " + at("server.csr") + " -CA " + at("ca.pem") +
                  " -CAkey " + at("ca.key") + " -CAcreateserial -extfile " + at("san.ext") +
                  " -out " + at("server.pem")),
              0);
    // A second CA that did not sign the server certificate, for the trust test.
    ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Other CA' "
                  "-keyout " +
                  at("other-ca.key") + " -out " + at("other-ca.pem")),
              0);
    // -W makes a key without a password, and /dev/null as input keeps minisign from prompting.
    // This key signs the "wrong key" packages.
    ASSERT_EQ(
        run("minisign -G -W -p " + at("other.pub") + " -s " + at("other.key") + " </dev/null"), 0);

    // Serves root_/served. If an ASSERT above fails, it returns before this point and base_ stays
    // empty; SetUp then fails every test.
    server_ =
        new testing::HttpsServer(root_ / "server.pem", root_ / "server.key", root_ / "served");
    base_ = server_->base();
    ASSERT_FALSE(base_.empty());
  }

  static void TearDownTestSuite() {
    delete server_;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void SetUp() override {
    ASSERT_FALSE(base_.empty());
    // Shared by all tests, so each test gets its own case folder under the suite root.
    static int serial = 0;
    case_ = root_ / ("case-" + std::to_string(++serial));
    temp_ = case_ / "tmp";
    program_ = case_ / "app" / "qado";
    fs::create_directories(temp_);
    fs::create_directories(program_.parent_path());
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    // Temporary files created through TMPDIR land in the case's tmp folder, where
    // expect_program_unchanged checks for leftovers.
    setenv("TMPDIR", temp_.c_str(), 1);
    // The old program is a script that writes "old" to the case's ran file if it is started. Mode
    // 0755 makes it executable.
    write_file(program_, "#!/bin/sh\necho old > '" + (case_ / "ran").string() + "'\n");
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    endpoint_ = base_ + "/files/latest.json";
    // The updater gets the public key as the base64 of the whole .pub file.
    pubkey_ = base64(read_file(DATA / "test-update.pub"));
    context_.updater.endpoints = {endpoint_};
    context_.updater.pubkey = pubkey_;
    store_.emplace(temp_ / "settings.json", settings::default_settings());
    // Builds the app over the case's program. A test that needs another target or HTTP client
    // calls install_into again.
    install_into(program_);
  }

  void TearDown() override {
    // Restores TMPDIR, or removes it if it was unset before the test.
    if (old_tmpdir_)
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // The app, installing over `program` with the arguments the restart must keep.
  void install_into(const fs::path& program) {
    // The first argument serves as argv[0], so a restarted script sees only "--minimized" in "$@".
    // The platform and app are rebuilt after the launcher they refer to.
    launcher_.emplace(
        platform::linux_desktop::RestartTarget{program, {program.string(), "--minimized"}});
    platform_.emplace(desktop_, *http_, *launcher_, temp_);
    app_.emplace(*store_, *platform_, context_, app::TimerService::Clock::Manual);
  }

  // A new program that records that it ran, its arguments, and whether descriptor `watched` of
  // the old process reached it.
  std::string new_program(int watched) {
    // /proc/$$/fd/N exists only while descriptor N is open in the shell running the script, so
    // "leaked" means the descriptor survived the exec.
    auto ran = (case_ / "ran").string();
    return "#!/bin/sh\n{ echo new; for a in \"$@\"; do echo \"$a\"; done; "
           "if [ -e /proc/$$/fd/" +
           std::to_string(watched) + " ]; then echo leaked; fi; } > '" + ran + "'\n";
  }

  enum class Signing { Test, Other, None };

  // Serves `package` as version 9.0.0 with the manifest naming it; `package_path` and
  // `manifest_json` replace the defaults when given.
  void publish(const std::string& package, Signing signing = Signing::Test,
               std::string package_path = "/files/package") {
    auto served = root_ / "served";
    write_file(served / "package", package);
    std::string signature;
    if (signing != Signing::None) {
      auto key = signing == Signing::Test ? DATA / "test-update.key" : root_ / "other.key";
      // The trusted comment 'qado 9.0.0' is part of the signature; /dev/null as input keeps
      // minisign from prompting.
      ASSERT_EQ(
          run("minisign -S -s '" + key.string() + "' -m '" + (served / "package").string() +
              "' -x '" + (served / "package.minisig").string() + "' -t 'qado 9.0.0' </dev/null"),
          0);
      signature = base64(read_file(served / "package.minisig"));
    }
    // The url is base_ plus package_path, so a case can point it at other server paths such as
    // "/status/404". With Signing::None the signature is empty.
    write_file(
        served / "latest.json",
        R"({"version": "9.0.0", "notes": "New things", "platforms": {"linux-x86_64": {"url": ")" +
            base_ + package_path + R"(", "signature": ")" + signature + R"("}}})");
  }

  std::string log() { return read_file(temp_ / "qado.log"); }

  // The old program is untouched and nothing was left beside it or in the temporary folder.
  void expect_program_unchanged() {
    EXPECT_THAT(read_file(program_), HasSubstr("echo old"));
    // Only "qado" may remain in the program's folder.
    EXPECT_EQ(names_in(program_.parent_path()), std::vector<std::string>{"qado"});
    for (const auto& name : names_in(temp_)) EXPECT_THAT(name, ::testing::Not(HasSubstr("update")));
  }

  static inline fs::path root_;
  static inline testing::HttpsServer* server_ = nullptr;
  static inline std::string base_;

  fs::path case_, temp_, program_;
  std::string endpoint_, pubkey_;
  std::optional<std::string> old_tmpdir_;
  fake::FakeDesktop desktop_;
  // Built after SetUpTestSuite, so root_ already names the suite folder holding the test CA.
  std::unique_ptr<platform::HttpClient> http_ =
      platform::linux_desktop::make_http_client_with_ca(root_ / "ca.pem");
  std::optional<InstallOver> launcher_;
  std::optional<TestPlatform> platform_;
  config::AppContext context_;
  std::optional<settings::Store> store_;
  std::optional<app::App> app_;
};

TEST_F(UpdateOverHttps, AGoodUpdateIsVerifiedInstalledAndRestartedWithTheSameArguments) {
  // A descriptor without close-on-exec, as a library might leave one: it must not reach the new
  // program.
  int watched = open("/dev/null", O_RDONLY);
  ASSERT_GE(watched, 0);
  std::string package = new_program(watched);
  publish(package);

  auto offered = shell::check_update(*app_);
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ(*offered, (shell::UpdateInfo{"9.0.0", "New things"}));

  // On success install_update starts the new program in place of the child process, so the child's
  // status becomes the script's exit code 0; status 3 means install_update returned.
  pid_t child = fork();
  if (child == 0) {
    auto status = shell::install_update(*app_);
    write_file(case_ / "child-error", status.error());
    _exit(3);  // only reached when the new program was not started
  }
  // Only the parent's copy is closed; the child's copy is the one the new program must not
  // inherit.
  close(watched);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << " " << read_file(case_ / "child-error") << log();

  // "new", then the arguments after argv[0]. No "leaked" line means the watched descriptor did not
  // reach the script.
  EXPECT_EQ(read_file(case_ / "ran"), "new\n--minimized\n");
  // The package bytes replaced the program file, and it is still executable.
  EXPECT_EQ(read_file(program_), package);
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(names_in(program_.parent_path()), std::vector<std::string>{"qado"});
  EXPECT_THAT(log(), HasSubstr(" installing update 9.0.0\n"));
  EXPECT_THAT(log(), ::testing::Not(HasSubstr("failed")));
  for (const auto& name : names_in(temp_)) EXPECT_THAT(name, ::testing::Not(HasSubstr("update")));
}

TEST_F(UpdateOverHttps, RefusedPackagesAreLoggedAndNeverInstalled) {
  // Descriptor 1000 is only written into the script; none of these packages is ever started.
  const std::string good = new_program(1000);
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  // An empty expected error matches any message, since every string contains "". For the redirect
  // to plain http, only the refusal, the log lines and the untouched program are checked.
  const std::vector<Case> cases = {
      {"tampered",
       [&] {
         publish(good);
         std::string changed = good;
         // The final newline becomes a space after signing, so the signature no longer matches the
         // bytes served.
         changed.back() = ' ';
         write_file(root_ / "served" / "package", changed);
       },
       "does not match the package"},
      {"truncated",
       [&] {
         publish(good);
         write_file(root_ / "served" / "package", good.substr(0, good.size() / 2));
       },
       "does not match the package"},
      {"wrong key", [&] { publish(good, Signing::Other); }, "another key"},
      {"unsigned", [&] { publish(good, Signing::None); }, "not a minisign signature"},
      {"download status", [&] { publish(good, Signing::Test, "/status/404"); },
       "Download request failed with status: 404"},
      {"download redirected to http", [&] { publish(good, Signing::Test, "/plain/package"); }, ""},
      {"download too large", [&] { publish(good, Signing::Test, "/oversized"); },
       "larger than the limit"},
  };
  for (const auto& c : cases) {
    // Each case starts without a log, so the checks below see only this attempt.
    fs::remove(temp_ / "qado.log");
    c.arrange();
    auto installed = shell::install_update(*app_);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.name;
    EXPECT_THAT(log(), HasSubstr(" installing update 9.0.0\n")) << c.name;
    EXPECT_THAT(log(), HasSubstr(" update install failed: " + installed.error() + "\n")) << c.name;
    expect_program_unchanged();
  }
  // The ran file is written only when the old or a new program runs, so neither was started.
  EXPECT_FALSE(fs::exists(case_ / "ran"));
}

TEST_F(UpdateOverHttps, FailedChecksAreLoggedAndAnswered) {
  publish(new_program(1000));
  struct Case {
    std::string name;
    std::string endpoint;
    std::function<void()> arrange;
    std::string error;
  };
  // "endless" expects the manifest limit of 1048576 bytes, which is 1 MiB.
  const std::vector<Case> cases = {
      {"no platforms", base_ + "/files/latest.json",
       [] { write_file(root_ / "served" / "latest.json", R"({"version": "9.0.0"})"); },
       "no package url and signature"},
      {"not found", base_ + "/status/404", [] {}, "Manifest request failed with status: 404"},
      {"server error", base_ + "/status/500", [] {}, "Manifest request failed with status: 500"},
      {"redirect to http", base_ + "/plain/latest.json", [] {}, ""},
      {"endless answer", base_ + "/endless", [] {}, "larger than the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    fs::remove(temp_ / "qado.log");
    c.arrange();
    endpoint_ = c.endpoint;
    context_.updater.endpoints = {endpoint_};
    auto checked = shell::check_update(*app_);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_THAT(checked.error(), HasSubstr(c.error)) << c.name;
    EXPECT_THAT(log(), HasSubstr(" update check failed: " + checked.error() + "\n")) << c.name;
    auto installed = shell::install_update(*app_);
    // With the same failing manifest, installing returns the check's error and logs no
    // "installing" line.
    EXPECT_EQ(installed.error(), checked.error()) << c.name;
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("installing"))) << c.name;
  }
  expect_program_unchanged();
}

TEST_F(UpdateOverHttps, AServerTheSystemDoesNotTrustIsRefused) {
  publish(new_program(1000));
  // Assigning http_ destroys the client that platform_ refers to. install_into therefore rebuilds
  // the platform and the app over the new client, which trusts only the other CA.
  http_ = platform::linux_desktop::make_http_client_with_ca(root_ / "other-ca.pem");
  install_into(program_);
  auto checked = shell::check_update(*app_);
  ASSERT_FALSE(checked);
  EXPECT_THAT(log(), HasSubstr(" update check failed: " + checked.error() + "\n"));
  EXPECT_FALSE(shell::install_update(*app_));
  expect_program_unchanged();
}

TEST_F(UpdateOverHttps, AProgramFolderThatCannotBeWrittenIsAnErrorAndChangesNothing) {
  publish(new_program(1000));
  // Not even root may create files in a process's /proc folder.
  fs::path unwritable = fs::path("/proc/self") / "qado";
  install_into(unwritable);
  auto installed = shell::install_update(*app_);
  ASSERT_FALSE(installed);
  // The error names the folder, here /proc/self.
  EXPECT_THAT(installed.error(), HasSubstr("cannot write to the program's folder /proc/self"));
  EXPECT_THAT(log(), HasSubstr(" update install failed: " + installed.error() + "\n"));
  expect_program_unchanged();
}

}  // namespace
}  // namespace qado
