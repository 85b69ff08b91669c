// Start at log-on, the launcher's argument vectors, the HTTPS client against a local server with a
// certificate of its own, the image codec and the per-user folders.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <gio/gio.h>

#include "https_server.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/http_client.h"
#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "toolkit_loop.h"
#include "xvfb_display.h"

namespace {

// For the bus and the services on it that the launcher's tests start.
[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.window_manager = false});

using namespace qado::platform;
using qado::testing::wait_until;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qado-services-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Autostart, EntryIsWrittenQueriedAndRemoved) {
  TempFolder config;
  ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
  auto autostart = x11::make_autostart();
  EXPECT_EQ(autostart->is_enabled().value_or(true), false);
  ASSERT_TRUE(autostart->enable({"--minimized"}).ok());
  EXPECT_EQ(autostart->is_enabled().value_or(false), true);
  auto entry = read_file(config.path() / "autostart" / "com.velmor.qado.desktop");
  auto self = fs::read_symlink("/proc/self/exe").string();
  if (std::getenv("QADO_INSTALLED_COPY")) {
    EXPECT_TRUE(self.ends_with("/home/someone/.local/bin/qado")) << self;
  }
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=" + x11::desktop_exec_line({self, "--minimized"}) + "\n"),
            std::string::npos)
      << entry;
  // A removed executable makes the desktop skip the entry at log-in instead of failing to start.
  EXPECT_NE(entry.find("\nTryExec=" + self + "\n"), std::string::npos) << entry;
  if (qado::testing::have_program("desktop-file-validate")) {
    const auto check = "desktop-file-validate '" +
                       (config.path() / "autostart" / "com.velmor.qado.desktop").string() +
                       "' 2>&1";
    std::string said;
    if (FILE* pipe = popen(check.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
      EXPECT_EQ(pclose(pipe), 0) << said;
    }
    EXPECT_EQ(said, "");
  } else {
    ADD_FAILURE() << "desktop-file-validate is not installed (desktop-file-utils)";
  }
  ASSERT_TRUE(autostart->enable({"--minimized"}).ok());  // again: replaced whole
  ASSERT_TRUE(autostart->disable().ok());
  EXPECT_EQ(autostart->is_enabled().value_or(true), false);
  EXPECT_TRUE(autostart->disable().ok());  // nothing to remove is no error
}

// make install for the user into a temporary root, then the installed copy (of this very test
// program) writes its start-at-log-on entry naming the installed path; make uninstall removes what
// was installed and nothing beside it.
TEST(Package, InstallsForTheUserAndUninstallsExactlyThat) {
  if (std::getenv("QADO_INSTALLED_COPY")) GTEST_SKIP() << "runs in the installed copy";
  TempFolder root;
  const auto prefix = fs::path("/home/someone/.local");
  const auto installed = root.path().string() + prefix.string();
  const auto self = fs::read_symlink("/proc/self/exe");
  const std::string make = "make -s -C '" QADO_SOURCE_DIR "' DESTDIR='" + root.path().string() +
                           "' PREFIX='" + prefix.string() + "' INSTALL_FROM='" + self.string() +
                           "' ";
  ASSERT_EQ(std::system((make + "install").c_str()), 0);

  const auto bin = fs::path(installed) / "bin/qado";
  const auto entry = fs::path(installed) / "share/applications/com.velmor.qado.desktop";
  const auto icon = fs::path(installed) / "share/icons/hicolor/256x256/apps/com.velmor.qado.png";
  EXPECT_EQ(fs::status(bin).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(read_file(icon), read_file(QADO_SOURCE_DIR "/dist/assets/logo.png"));
  const auto text = read_file(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  for (const std::string line : {"Type=Application", "Name=Qado", "Icon=com.velmor.qado",
                                 "Exec=\"/home/someone/.local/bin/qado\""})
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;

  // The installed program's autostart entry names where it runs from.
  TempFolder config;
  const std::string run_installed = "QADO_INSTALLED_COPY=1 XDG_CONFIG_HOME='" +
                                    config.path().string() + "' '" + bin.string() +
                                    "' --gtest_filter=Autostart.EntryIsWrittenQueriedAndRemoved";
  EXPECT_EQ(std::system((run_installed + " >/dev/null").c_str()), 0);

  // The start-at-log-on entry of the installed copy, as its first start leaves it, goes with it.
  const auto autostart = config.path() / "autostart/com.velmor.qado.desktop";
  fs::create_directories(autostart.parent_path());
  write_file(autostart, "[Desktop Entry]\nType=Application\nName=Qado\nExec=" + bin.string() +
                            " --minimized\nTerminal=false\n");
  const std::string uninstall =
      "XDG_CONFIG_HOME='" + config.path().string() + "' " + make + "uninstall >/dev/null";
  write_file(fs::path(installed) / "share/applications/other.desktop", "[Desktop Entry]\n");
  ASSERT_EQ(std::system(uninstall.c_str()), 0);
  for (const auto& gone : {bin, entry, icon, autostart}) EXPECT_FALSE(fs::exists(gone)) << gone;
  // One that starts another copy of the program stays.
  const std::string other_copy = "[Desktop Entry]\nExec=" + bin.string() + "-other --minimized\n";
  write_file(autostart, other_copy);
  ASSERT_EQ(std::system(uninstall.c_str()), 0);
  EXPECT_EQ(read_file(autostart), other_copy);
  std::vector<fs::path> left;
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    if (!e.is_directory()) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{fs::path(installed) / "share/applications/other.desktop"});
}

TEST(Autostart, ExecLineQuotesEveryArgumentBackToItself) {
  struct Case {
    std::vector<std::string> args;
    std::string exec;
  };
  const Case cases[] = {
      {{"/usr/bin/qado", "--minimized"}, "/usr/bin/qado --minimized"},
      {{"/opt/my apps/qado"}, R"("/opt/my apps/qado")"},
      {{"/q", "a\"b"}, R"(/q "a\\"b")"},
      {{"/q", "$HOME`x`"}, R"(/q "\\$HOME\\`x\\`")"},
      {{"/q", "back\\slash"}, R"(/q "back\\\\slash")"},
      {{"/q", "100%"}, R"(/q "100%%")"},
      {{"/q", ""}, R"(/q "")"},
  };
  for (const auto& c : cases) EXPECT_EQ(x11::desktop_exec_line(c.args), c.exec);
  EXPECT_EQ(x11::desktop_string_value(" /opt/a\\b\tc\nd e"), R"(\s/opt/a\\b\tc\nd e)");
}

// A stand-in for xdg-open, first on PATH, that records its arguments one per line.
class FakeOpener {
 public:
  FakeOpener() : path_(std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    auto script = folder_.path() / "xdg-open";
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                           (folder_.path() / "args.tmp").string() + "\"\nmv \"" +
                           (folder_.path() / "args.tmp").string() + "\" \"" + log().string() +
                           "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    setenv("PATH", (folder_.path().string() + ":" + path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", path_.c_str(), 1); }
  fs::path log() const { return folder_.path() / "args"; }
  std::string wait_args() {
    wait_until([&] { return fs::exists(log()); }, std::chrono::seconds(10));
    auto text = read_file(log());
    fs::remove(log());
    return text;
  }
  const fs::path& folder() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::string path_;
};

TEST(Launcher, HandsPathsAndLinksOverAsSingleArguments) {
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  FakeOpener opener;
  auto launcher = x11::make_launcher();
  auto odd = opener.folder() / "a dir $(touch pwned)";
  fs::create_directories(odd);
  write_file(odd / "report.txt", "x");

  ASSERT_TRUE(launcher->reveal_file(odd / "report.txt", {}).ok());
  EXPECT_EQ(opener.wait_args(), odd.string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(launcher->reveal_file(odd / "absent.txt", {}).ok());

  std::string link = "mailto:help@example.com?subject=Qado%20report&body=a b;c";
  ASSERT_TRUE(launcher->open_mail_link(link, {}).ok());
  EXPECT_EQ(opener.wait_args(), link + "\n");
  std::string page = "HTTPS://example.com/help?q=$(touch pwned)";
  ASSERT_TRUE(launcher->open_web_link(page).ok());
  EXPECT_EQ(opener.wait_args(), page + "\n");
  for (std::string_view wrong : {"--help", "https://example.com", "file:///etc/passwd"})
    EXPECT_FALSE(launcher->open_mail_link(wrong, {}).ok()) << wrong;
  for (std::string_view wrong : {"--help", "mailto:x@example.com", "javascript:alert(1)"})
    EXPECT_FALSE(launcher->open_web_link(wrong).ok()) << wrong;
}

// A session bus of its own with the test's file manager on it, which writes what it was asked to
// show to `shown`.
struct FileManagerBus {
  TempFolder folder;
  std::string address = "unix:path=" + (folder.path() / "bus").string();
  fs::path shown = folder.path() / "shown";
  pid_t daemon = -1;

  bool start(qado::testing::XvfbSession& session, bool refuses) {
    daemon = session.spawn(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    if (!wait_until([&] { return fs::exists(folder.path() / "bus"); })) return false;
    auto ready = folder.path() / "ready";
    std::vector<std::string> argv{"/usr/bin/python3",
                                  QADO_SOURCE_DIR "/tests/x11/fake_desktop_services.py",
                                  ready.string(), "--file-manager", shown.string()};
    if (refuses) argv.push_back("--refuse");
    session.spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + address});
    return wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(10));
  }

  // Reveals the file in a child process on this bus (GLib keeps the session connection for the
  // whole process once made), running the main loop until the file manager or the opener has
  // been asked. `before` runs once the child holds its connection, `after` once the call returned.
  // The child's exit status: 0, or 2 when the call failed.
  int reveal_in_child(const fs::path& file, const fs::path& opener_log,
                      const std::function<void()>& before = {},
                      const std::function<void()>& after = {}) const {
    pid_t child = fork();
    if (child == 0) {
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      GObject* bus = G_OBJECT(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      if (before) before();
      if (!x11::make_launcher()->reveal_file(file, {})) _exit(2);
      if (after) after();
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!fs::exists(shown) && !fs::exists(opener_log) &&
             std::chrono::steady_clock::now() < deadline) {
        x11::run_pending_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (bus) g_object_unref(bus);
      _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WEXITSTATUS(status);
  }
};

// Revealing a file with a session bus of the test's own and the desktop's opener standing by.
class LauncherOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The call is made in a forked child, where GLib starts threads: the sanitizer does not run
    // them.
    GTEST_SKIP() << "needs threads in a forked child";
#endif
    if (!qado::testing::have_program("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  }

  qado::testing::XvfbSession& session = qado::testing::display();
  FakeOpener opener;
};

// A file manager on the session bus shows the file itself, selected; one that refuses leaves the
// folder to the desktop's opener.
TEST_F(LauncherOnTheBus, RevealsAFileThroughTheFileManagerOnTheBus) {
  auto folder = opener.folder() / "logs dir";
  fs::create_directories(folder);
  write_file(folder / "qado.log", "x");
  for (bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "refuses" : "shows");
    FileManagerBus bus;
    ASSERT_TRUE(bus.start(session, refuses));
    EXPECT_EQ(bus.reveal_in_child(folder / "qado.log", opener.log()), 0);
    if (refuses) {
      EXPECT_EQ(opener.wait_args(), folder.string() + "\n");
    } else {
      EXPECT_EQ(read_file(bus.shown),
                "file://" + opener.folder().string() + "/logs%20dir/qado.log\nstartup id []\n");
      EXPECT_FALSE(fs::exists(opener.log()));
    }
  }
}

// The call returns before the bus has answered anything: with the bus stopped meanwhile, the file
// manager is still asked once it runs again, and the desktop's opener is not.
TEST_F(LauncherOnTheBus, RevealingAFileWaitsForNoAnswerOfTheBus) {
  write_file(opener.folder() / "qado.log", "x");
  FileManagerBus bus;
  ASSERT_TRUE(bus.start(session, false));
  const pid_t daemon = bus.daemon;
  EXPECT_EQ(bus.reveal_in_child(
                opener.folder() / "qado.log", opener.log(), [daemon] { kill(daemon, SIGSTOP); },
                [daemon] { kill(daemon, SIGCONT); }),
            0);
  kill(daemon, SIGCONT);  // whatever the child did
  EXPECT_EQ(read_file(bus.shown),
            "file://" + opener.folder().string() + "/qado.log\nstartup id []\n");
  EXPECT_FALSE(fs::exists(opener.log()));
}

// The desktop's opener tells by its exit code whether it found a program for the target: the
// outcome reaches the caller on the main loop, a failure with its reason.
TEST(Launcher, TellsWhetherTheDesktopTookTheFolderOrTheMailLink) {
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  TempFolder folder;
  write_file(folder.path() / "qado.log", "x");
  const auto script = folder.path() / "xdg-open";
  ScopedEnv path("PATH", folder.path().string() + ":" + std::getenv("PATH"));
  auto launcher = x11::make_launcher();
  struct Case {
    int exit_code;
    bool mail;
    std::string outcome;
  };
  const Case cases[] = {
      {0, true, "taken"},
      {3, true, "no program on this desktop opens mail links"},
      {3, false, "no program on this desktop opens folders"},
      {4, false, "the program that opens folders failed"},
      {1, true, "xdg-open could not open mail links (exit code 1)"},
  };
  for (const Case& c : cases) {
    write_file(script, "#!/bin/sh\nexit " + std::to_string(c.exit_code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    std::optional<std::string> told;
    LaunchDone done = [&told](const Status& taken) { told = taken ? "taken" : taken.error(); };
    ASSERT_TRUE((c.mail ? launcher->open_mail_link("mailto:a@example.com", done)
                        : launcher->reveal_file(folder.path() / "qado.log", done))
                    .ok());
    ASSERT_TRUE(qado::testing::pump_until([&] { return told.has_value(); })) << c.outcome;
    EXPECT_EQ(*told, c.outcome);
  }
}

TEST(Launcher, ReportsAProgramThatCannotStart) {
  ScopedEnv path("PATH", "/nonexistent");
  auto failed = x11::make_launcher()->open_web_link("https://example.com/");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("xdg-open"), std::string::npos) << failed.error();
}

// Installing replaces the running program file and restarts it, so only the refusal can be tried
// here; the replacement itself is tested on a stand-in program (update_test.cpp).
TEST(Launcher, RefusesAMissingPackageAndLeavesTheProgramAlone) {
  TempFolder folder;
  auto launcher = x11::make_launcher();
  auto self = fs::read_symlink("/proc/self/exe");
  auto before = fs::last_write_time(self);
  auto status = launcher->start_installer(folder.path() / "none.run");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("none.run"), std::string::npos) << status.error();
  EXPECT_EQ(fs::last_write_time(self), before);
}

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    auto cert = folder_->path() / "cert.pem";
    auto key = folder_->path() / "key.pem";
    std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);
    server_ = new qado::testing::HttpsServer(cert, key);
    base_ = server_->base();
    ASSERT_FALSE(base_.empty());
    ca_ = cert;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }

  static inline TempFolder* folder_ = nullptr;
  static inline qado::testing::HttpsServer* server_ = nullptr;
  static inline std::string base_;
  static inline fs::path ca_;
  std::unique_ptr<HttpClient> http_ = x11::make_http_client_with_ca(ca_);
  std::chrono::seconds timeout_{10};
};

TEST_F(HttpTest, GetAnswersStatusAndBody) {
  auto ok = http_->get(base_ + "/hello", timeout_);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello over https");
  auto missing = http_->get(base_ + "/missing", timeout_);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->status, 404);
  auto redirected = http_->get(base_ + "/to-https", timeout_);
  ASSERT_TRUE(redirected.ok()) << redirected.error();
  EXPECT_EQ(redirected->status, 200);
  EXPECT_EQ(redirected->body, "hello over https");
  // A body exactly at the limit is taken.
  EXPECT_TRUE(http_->get(base_ + "/hello", timeout_, 16).ok());
}

TEST_F(HttpTest, RefusesPlainHttpUntrustedCertificatesAndDeadServers) {
  for (const auto& url : {base_ + "/to-plain", std::string("http://127.0.0.1:1/hello"),
                          std::string("file:///etc/passwd"), std::string("https://127.0.0.1:1/")}) {
    auto result = http_->get(url, timeout_);
    EXPECT_FALSE(result.ok()) << url;
    EXPECT_FALSE(result.error().empty()) << url;
  }
  // The system store does not know the test certificate.
  EXPECT_FALSE(x11::make_http_client()->get(base_ + "/hello", timeout_).ok());
}

TEST_F(HttpTest, BodiesOverTheLimitAreRefused) {
  struct Case {
    std::string path;
    std::size_t limit;
  };
  // A declared length over the limit, a body without a length that never ends, a body one byte
  // over a small limit, and the default limit of the manifest.
  for (const auto& c : {Case{"/big", MAX_MANIFEST_BYTES}, Case{"/endless", MAX_MANIFEST_BYTES},
                        Case{"/hello", 15}}) {
    auto result = http_->get(base_ + c.path, timeout_, c.limit);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_NE(result.error().find("larger than the limit"), std::string::npos) << result.error();
  }
  EXPECT_FALSE(http_->get(base_ + "/endless", timeout_).ok());
}

// libcurl is opened at the first transfer: without it every transfer is a clear error, and a
// download leaves the target as it was.
TEST_F(HttpTest, AMissingHttpLibraryIsAnErrorOfEveryTransfer) {
  auto missing = linux_desktop::make_http_client_with_ca(ca_, "libcurl-missing.so.4");
  auto got = missing->get(base_ + "/hello", timeout_);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("cannot load the HTTP library libcurl-missing.so.4"),
            std::string::npos)
      << got.error();
  auto target = folder_->path() / "package.bin";
  write_file(target, "old");
  auto downloaded = missing->download(base_ + "/hello", target, timeout_);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_NE(downloaded.error().find("libcurl-missing.so.4"), std::string::npos);
  EXPECT_EQ(read_file(target), "old");
  // The library under its own name still serves a client made afterwards.
  EXPECT_TRUE(http_->get(base_ + "/hello", timeout_).ok());
}

TEST_F(HttpTest, DownloadReplacesTheTargetOnlyWhenComplete) {
  auto target = folder_->path() / "package.bin";
  write_file(target, "old");
  EXPECT_FALSE(http_->download(base_ + "/missing", target, timeout_).ok());
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(http_->download(base_ + "/to-plain", target, timeout_).ok());
  EXPECT_EQ(read_file(target), "old");
  auto endless = http_->download(base_ + "/endless", target, timeout_, 1024 * 1024);
  ASSERT_FALSE(endless.ok());
  EXPECT_NE(endless.error().find("larger than the limit"), std::string::npos) << endless.error();
  EXPECT_EQ(read_file(target), "old");
  auto done = http_->download(base_ + "/hello", target, timeout_);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(target), "hello over https");
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(folder_->path())) ++files;
  EXPECT_EQ(files, 3u);  // cert, key, package: no partial file left behind
}

TEST(ImageCodec, DecodesScalesAndRejectsBadInput) {
  if (!qado::testing::have_program("convert")) GTEST_SKIP() << "no ImageMagick";
  TempFolder folder;
  auto png = folder.path() / "icon.png";
  std::string make = "convert -size 8x4 'xc:rgba(255,0,0,0.5)' 'png32:" + png.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto text = read_file(png);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto codec = x11::make_image_codec();
  auto image = codec->decode_png_rgba(bytes, 3, 5);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 5);
  ASSERT_EQ(image->rgba.size(), 3u * 5 * 4);
  EXPECT_EQ(image->rgba[0], 255);
  EXPECT_EQ(image->rgba[1], 0);
  EXPECT_NEAR(image->rgba[3], 128, 2);

  EXPECT_FALSE(codec->decode_png_rgba({}, 4, 4).has_value());
  std::vector<std::uint8_t> garbage(bytes.begin(), bytes.begin() + 8);  // the signature only
  garbage.insert(garbage.end(), 64, 0x5A);
  EXPECT_FALSE(codec->decode_png_rgba(garbage, 4, 4).has_value());
  EXPECT_FALSE(codec->decode_png_rgba(bytes, 0, 4).has_value());
  EXPECT_EQ(codec->system_icon_size(), 32);
}

TEST(Folders, FollowTheEnvironment) {
  {
    ScopedEnv appdata("APPDATA", "/data/app");
    EXPECT_EQ(x11::folders().app_data_base, "/data/app");
  }
  unsetenv("APPDATA");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/data/config");
    ScopedEnv tmp("TMPDIR", "/data/tmp");
    EXPECT_EQ(x11::folders().app_data_base, "/data/config");
    EXPECT_EQ(x11::folders().temp, "/data/tmp");
  }
  ScopedEnv config("XDG_CONFIG_HOME", "");
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv tmp("TMPDIR", "");
  EXPECT_EQ(x11::folders().app_data_base, "/home/someone/.config");
  EXPECT_EQ(x11::folders().temp, "/tmp");
}

}  // namespace
