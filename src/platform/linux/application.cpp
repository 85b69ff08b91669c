// The running instance: a GtkApplication registered on the session bus under the program's id. A
// second launch hands its arguments and working folder to the first and ends; without a session
// bus the program runs on its own, without the single-instance check.
#include <gtk/gtk.h>

#include <atomic>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_factories.h"
#include "platform/log_sink.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr const char* PROGRAM_NAME = "qado";

class GtkShellApplication final : public Application {
 public:
  explicit GtkShellApplication(MainThread& main_thread) : main_thread_(main_thread) {}

  Result<int> run(
      std::string_view app_id, const std::vector<std::string>& args,
      std::function<Status()> on_ready,
      std::function<void(std::vector<std::string>, std::string)> on_second_instance) override {
    std::string id(app_id);
    if (!g_application_id_is_valid(id.c_str())) return fail("not a valid application id: " + id);
    on_ready_ = std::move(on_ready);
    on_second_instance_ = std::move(on_second_instance);
    app_ = adopt(gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);

    GError* raw_error = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw_error)) {
      GErrorPtr error(raw_error);
      app_.reset();
      return fail(std::string("cannot register the application: ") +
                  (error ? error->message : "unknown error"));
    }
    if (!g_application_get_dbus_connection(G_APPLICATION(app_.get())))
      log_platform("no session bus; running without the single-instance check");

    std::vector<std::string> argv_text{PROGRAM_NAME};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A remote instance forwards the command line here and returns the primary's answer (0).
    int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(argv_text.size()),
                                   argv.data());
    // Tasks still queued will never run; threads that wait for one must not wait for ever.
    main_thread_.end();
    bool remote = g_application_get_is_remote(G_APPLICATION(app_.get()));
    app_.reset();
    if (remote) return 0;
    if (!failure_.ok()) return fail(failure_.error());
    return status != 0 ? status : exit_code_.load();
  }

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    main_thread_.post([this] {
      if (!app_) return;
      if (holding_) {
        holding_ = false;
        g_application_release(G_APPLICATION(app_.get()));
      }
      g_application_quit(G_APPLICATION(app_.get()));
    });
  }

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<GtkShellApplication*>(data);
    if (!self->started_) {
      self->started_ = true;
      if (self->on_ready_) self->failure_ = self->on_ready_();
      if (!self->failure_.ok()) {
        g_application_quit(app);
        return 1;
      }
      // The program lives in the tray: it keeps running with no window shown.
      self->holding_ = true;
      g_application_hold(app);
      return 0;
    }
    int argc = 0;
    GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv.get()[i]);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    if (self->on_second_instance_) self->on_second_instance_(std::move(args), cwd ? cwd : "");
    return 0;
  }

  MainThread& main_thread_;
  GObjectPtr<GtkApplication> app_;
  std::function<Status()> on_ready_;
  std::function<void(std::vector<std::string>, std::string)> on_second_instance_;
  Status failure_;
  bool started_ = false;
  bool holding_ = false;
  std::atomic<int> exit_code_{0};
};

}  // namespace

std::unique_ptr<Application> make_application(MainThread& main_thread) {
  return std::make_unique<GtkShellApplication>(main_thread);
}

}  // namespace qado::platform::linux_desktop
