#include "shell/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/events.h"
#include "config/app_config.h"
#include "config/assets.h"
#include "platform/log_sink.h"
#include "settings/data_dir.h"
#include "settings/log.h"
#include "settings/settings_file.h"
#include "shell/commands.h"
#include "shell/setup.h"
#include "shell/shortcuts.h"
#include "watch/hook_channel.h"
#include "watch/watch.h"

namespace qado::shell {

namespace {

std::uint32_t rgba_value(const config::Rgba& c) {
  return (std::uint32_t{c.red} << 24) | (std::uint32_t{c.green} << 16) |
         (std::uint32_t{c.blue} << 8) | std::uint32_t{c.alpha};
}

platform::WebWindowOptions window_spec(const config::WindowConfig& config) {
  platform::WebWindowOptions spec;
  spec.label = std::string(config.label);
  spec.page = std::string(config.page);
  spec.title = std::string(config.title);
  spec.size = {config.size.width, config.size.height};
  if (config.min_size)
    spec.min_size = platform::Size{config.min_size->width, config.min_size->height};
  spec.centered = config.center;
  spec.resizable = config.resizable;
  spec.decorated = config.decorations;
  spec.transparent = config.transparent;
  spec.always_on_top = config.always_on_top;
  spec.skip_taskbar = config.skip_taskbar;
  spec.shadow = config.shadow;
  spec.focus_on_show = config.focus;
  // The notice never takes focus and lets the pointer through: on this desktop only a window the
  // window manager does not manage can do both.
  spec.popup = config.label == TOAST_WINDOW;
  if (config.theme) spec.theme = *config.theme == config::WindowTheme::Dark ? "dark" : "light";
  if (config.background_color) spec.background_rgba = rgba_value(*config.background_color);
  return spec;
}

platform::SchemeResponse serve_page(const config::AppContext& context, std::string_view path) {
  platform::SchemeResponse response;
  auto answer = config::answer_request(context.assets, context.content_security_policy, path);
  if (!answer) {
    response.content_type = "text/plain";
    return response;
  }
  response.body = std::move(answer->bytes);
  response.content_type = std::string(answer->content_type);
  if (answer->content_security_policy)
    response.headers.emplace_back("Content-Security-Policy",
                                  std::move(*answer->content_security_policy));
  return response;
}

// The clipboard goes to the desktop's clipboard manager, so that it outlives the program.
void hand_over_clipboard(app::App& app) {
  auto handed = app.platform.clipboard().hand_over(CLIPBOARD_HAND_OVER_WAIT);
  if (handed) return;
  if (handed.error() == NO_CLIPBOARD_MANAGER)
    settings::log_line("no clipboard manager: the clipboard ends with the program");
  else
    settings::log_line("clipboard not handed over: " + handed.error());
}

// Creates the windows while the display's services open, waits for those while the windows' web
// process starts, and runs the setup step.
platform::Status build_application(app::App& app, const std::vector<std::string>& args,
                                   bool& display_open) {
  std::vector<platform::WebWindowOptions> specs;
  for (const config::WindowConfig& window : app.context.windows)
    if (window.create) specs.push_back(window_spec(window));
  platform::WebHandlers handlers{
      .scheme = [&app](std::string_view path) { return serve_page(app.context, path); },
      .command =
          [&app](platform::PageCall call, platform::PageReply reply) {
            handle_page_call(app, std::move(call), std::move(reply));
          },
      .close_requested =
          [&app](std::string_view label) { return on_main_window_event(app, label); },
  };
  app.platform.start_opening_display_services();
  if (auto status = app.platform.web_windows().create(specs, std::move(handlers),
                                                      app.context.default_window_icon);
      !status)
    return status;
  if (auto status = app.platform.open_display_services(); !status) return status;
  display_open = true;
  // The global-shortcut service is configured before anything can press a shortcut.
  app.platform.shortcuts().set_handler([&app](const platform::Combination& combination,
                                              platform::ShortcutState state,
                                              std::chrono::steady_clock::time_point when) {
    on_global_shortcut(app, combination, state, when);
  });
  return setup_app(app, args);
}

}  // namespace

int run(platform::Platform& platform, const std::vector<std::string>& args) {
  platform::set_log_sink([](std::string_view message) { settings::log_line(message); });

  const std::filesystem::path folder = settings::data_dir();
  settings::create_data_dir(folder);
  const std::filesystem::path path = folder / settings::SETTINGS_FILE_NAME;
  settings::LoadedSettings loaded = settings::load_settings_file(path);
  std::optional<settings::FileStamp> stamp = loaded.stamp;
  auto store =
      std::make_unique<settings::Store>(path, starting_record(std::move(loaded)), std::move(stamp));

  std::unique_ptr<config::AppContext> context;
  std::string config_error;
  const bool started = app::run_with_stack(CONFIG_THREAD_STACK, [&] {
    try {
      context = std::make_unique<config::AppContext>(
          config::build_app_context(config::embedded_assets(), platform.image_codec()));
    } catch (const std::exception& error) {
      config_error = error.what();
    }
  });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 1;
  }
  if (!context) {
    std::fprintf(stderr, "error while building the configuration: %s\n", config_error.c_str());
    return 1;
  }

  // On the heap, made before any thread and destroyed after each has ended.
  auto app = std::make_unique<app::App>(std::move(store), platform, std::move(context));
  app::App& running = *app;
  // A hand edit of the file, taken in by a save, reaches the pages and the keyboard watcher.
  settings::set_reread_outlet(running.store, [&running](const settings::Settings& record) {
    watch::sync_watch_flags(running, record);
    (void)emit_settings_changed(running, record);
  });
  platform.application().set_quit_request_handler([&running] { request_quit(running); });

  bool display_open = false;
  const platform::Result<int> code = platform.application().run(
      config::IDENTIFIER, args, [&] { return build_application(running, args, display_open); },
      [&running](std::vector<std::string> second_args, std::string cwd) {
        on_second_instance(running, second_args, cwd);
      });
  // The platform keeps its handlers; none of them may reach the application once it is gone.
  platform.application().set_quit_request_handler({});
  if (display_open) platform.shortcuts().set_handler({});
  if (!shut_down(running, display_open)) {
    // A thread that will not end still uses the platform: the process ends here, before anything
    // it uses is destroyed.
    settings::log_line("quit: a thread did not end in time");
    std::_Exit(code ? *code : 1);
  }
  app.reset();
  if (!code) {
    std::fprintf(stderr, "error while running Qado: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}

void request_quit(app::App& app) {
  // No fix is admitted from here on; the rest happens once the main loop has returned.
  app.quitting.store(true);
  app.platform.application().quit(0);
}

bool shut_down(app::App& app, bool display_open) {
  app.quitting.store(true);
  // The hook thread ends, then the channel closes and the keyboard watcher returns.
  if (display_open) app.platform.input_watch().stop();
  app.HOOK_SENDER.reset();
  app.timers.stop();
  // A fix under way restores the user's clipboard before it ends.
  const bool ended = app.threads.wait_all(std::chrono::steady_clock::now() + QUIT_THREADS_WAIT);
  if (display_open) hand_over_clipboard(app);
  if (!ended) return false;
  app.threads.join_all();
  return true;
}

void on_second_instance(app::App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

void show_main_window(app::App& app) {
  auto& web = app.platform.web_windows();
  if (!web.exists(MAIN_WINDOW)) return;
  (void)web.unminimize(MAIN_WINDOW);
  (void)web.show(MAIN_WINDOW);
  (void)web.set_focus(MAIN_WINDOW);
}

bool on_main_window_event(app::App& app, std::string_view label) {
  if (label != MAIN_WINDOW) return false;
  (void)app.platform.web_windows().hide(MAIN_WINDOW);
  return true;
}

}  // namespace qado::shell
