// The running instance. Every launch first looks for the program's own lock: an abstract Unix
// socket named for the id, the user and the display, whose holder is the running instance. A launch
// that finds it hands its arguments and working folder to the holder and ends, whatever session bus
// either of them sees (none, another one, or one restarted since); one that cannot reach the holder
// ends too, and says why. The holder runs a GApplication that does not claim the id on the bus, so
// that the lock alone decides (an instance of another display on the same bus is not this one's).
// Only when the lock cannot be had at all is the bus the guard: the id claimed there, a later
// launch on that bus goes to the first. It is GLib's own application, not GTK's: GTK's would ask
// the bus for session managers and a portal at start, about ten round trips before the first
// window, for features the program does not use.
#include <gio/gio.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/unique_fd.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_factories.h"
#include "platform/log_sink.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr const char* PROGRAM_NAME = "qado";
// A launch's message: its working folder, then each argument, every one ended by a NUL byte.
constexpr std::size_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr int SEND_TIMEOUT_MS = 2000;

std::string errno_text() {
  return std::strerror(errno);
}

// The lock's address: abstract (no file to leave behind), one per user and display.
sockaddr_un lock_address(std::string_view app_id, socklen_t& length) {
  const char* display = std::getenv("DISPLAY");
  std::string name =
      std::string(app_id) + "-" + std::to_string(getuid()) + "-" + (display ? display : "");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);  // sun_path[0] stays NUL: abstract
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

// The user id of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::string encode_launch(const std::vector<std::string>& args, const std::string& cwd) {
  std::string message = cwd;
  message += '\0';
  for (const auto& a : args) {
    message += a;
    message += '\0';
  }
  return message;
}

// None when the message is not a whole one (no working folder, or a part without its end).
std::optional<std::pair<std::vector<std::string>, std::string>> decode_launch(
    std::string_view message) {
  if (message.empty() || message.back() != '\0') return std::nullopt;
  std::vector<std::string> parts;
  while (!message.empty()) {
    auto end = message.find('\0');
    parts.emplace_back(message.substr(0, end));
    message.remove_prefix(end + 1);
  }
  std::string cwd = std::move(parts.front());
  parts.erase(parts.begin());
  return std::make_pair(std::move(parts), std::move(cwd));
}

// Writes the whole message, waiting at most the timeout for the running instance to take it.
Status send_all(int fd, std::string_view data) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS);
  while (!data.empty()) {
    ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno_text());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("the running instance did not take the message");
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  return Status();
}

// The lock without a session bus. Held: this process is the running instance and hears later
// launches on the main loop. Otherwise the launch went to the instance that holds it.
//
// Any process of the user can connect, so the holder keeps what it owes each connection small: at
// most MAX_CLIENTS at once (a new one pushes out the oldest, so a launch is never turned away by
// idle ones), each closed when it has not delivered its message within CLIENT_TIMEOUT_MS, and a
// failing accept (no descriptor left) stops the listening for a growing pause instead of waking the
// loop again at once.
class InstanceLock {
 public:
  using Handler = std::function<void(std::vector<std::string>, std::string)>;
  // Unreachable: another instance holds the lock but did not take this launch (`failure` says why).
  enum class Outcome { Held, HandedOver, Unreachable, Unguarded };

  ~InstanceLock() {
    clients_.clear();
    if (listen_source_) g_source_remove(listen_source_);
    if (retry_source_) g_source_remove(retry_source_);
  }

  Outcome take(std::string_view app_id, const std::vector<std::string>& args, Handler handler) {
    handler_ = std::move(handler);
    socklen_t length = 0;
    auto address = lock_address(app_id, length);
    // A refused connection means the holder is just ending and its name about to be free.
    for (int attempt = 0; attempt < 20; ++attempt) {
      base::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!fd) break;
      if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) {
        if (listen(fd.get(), LISTEN_BACKLOG) != 0) break;
        listen_fd_ = std::move(fd);
        start_listening();
        return Outcome::Held;
      }
      if (errno != EADDRINUSE) break;
      // Not blocking: a running instance that stopped taking connections must not hang this one.
      base::UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!peer) break;
      int connected = connect(peer.get(), reinterpret_cast<sockaddr*>(&address), length);
      if (connected != 0 && errno == EAGAIN) {
        failure_ = "Qado runs already on this display but takes no launch now";
        log_platform(failure_);
        return Outcome::Unreachable;
      }
      if (connected == 0) {
        // Anyone may take an abstract name: hand nothing to a process of another user.
        if (peer_uid(peer.get()) != getuid()) {
          log_platform("the instance lock is held by another user");
          return Outcome::Unguarded;
        }
        char cwd_buffer[4096];
        const char* cwd = getcwd(cwd_buffer, sizeof(cwd_buffer));
        if (auto sent = send_all(peer.get(), encode_launch(args, cwd ? cwd : "")); !sent) {
          failure_ = "Qado runs already on this display but cannot be reached: " + sent.error();
          log_platform(failure_);
          return Outcome::Unreachable;
        }
        return Outcome::HandedOver;
      }
      g_usleep(50 * 1000);
    }
    log_platform("cannot take the instance lock (" + errno_text() + ")");
    return Outcome::Unguarded;
  }

  // Why the last `take` ended Unreachable.
  const std::string& failure() const { return failure_; }

 private:
  static constexpr int LISTEN_BACKLOG = 16;
  static constexpr std::size_t MAX_CLIENTS = 16;
  // A launch sends at once and gives up after SEND_TIMEOUT_MS; longer than that is not a launch.
  static constexpr guint CLIENT_TIMEOUT_MS = SEND_TIMEOUT_MS + 1000;
  static constexpr guint FIRST_RETRY_MS = 50;
  static constexpr guint LAST_RETRY_MS = 2000;

  struct Client {
    InstanceLock* owner = nullptr;
    base::UniqueFd fd;
    std::uint64_t serial = 0;  // order of arrival: the smallest is the oldest
    guint source = 0;
    guint timeout = 0;
    std::string message;
    ~Client() {
      if (source) g_source_remove(source);
      if (timeout) g_source_remove(timeout);
    }
  };

  void start_listening() {
    listen_source_ = g_unix_fd_add(listen_fd_.get(), G_IO_IN, on_connection, this);
  }

  // No descriptor (or no memory) for a connection: stop hearing the socket for a while, so the
  // waiting connection does not wake the loop again at once; it is taken once accepting works.
  void back_off(int error) {
    if (retry_ms_ == 0) {
      log_platform(std::string("cannot take a launch connection (") + std::strerror(error) +
                   "); trying again shortly");
      retry_ms_ = FIRST_RETRY_MS;
    } else {
      retry_ms_ = std::min(retry_ms_ * 2, LAST_RETRY_MS);
    }
    listen_source_ = 0;  // removed by the caller's return
    retry_source_ = g_timeout_add(retry_ms_, on_retry, this);
  }

  static gboolean on_retry(gpointer data) {
    auto* self = static_cast<InstanceLock*>(data);
    self->retry_source_ = 0;
    self->start_listening();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<InstanceLock*>(data);
    base::UniqueFd client(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        return G_SOURCE_CONTINUE;
      self->back_off(errno);
      return G_SOURCE_REMOVE;
    }
    self->retry_ms_ = 0;
    if (peer_uid(client.get()) != getuid()) {
      log_platform("a launch message from another user was refused");
      return G_SOURCE_CONTINUE;
    }
    if (self->clients_.size() >= MAX_CLIENTS) {
      auto oldest = std::min_element(
          self->clients_.begin(), self->clients_.end(),
          [](const auto& a, const auto& b) { return a.second->serial < b.second->serial; });
      self->clients_.erase(oldest);
    }
    int key = client.get();
    auto& entry = self->clients_[key];
    entry = std::make_unique<Client>();
    entry->owner = self;
    entry->fd = std::move(client);
    entry->serial = self->next_serial_++;
    entry->source =
        g_unix_fd_add(key, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_data, self);
    entry->timeout = g_timeout_add(CLIENT_TIMEOUT_MS, on_client_timeout, entry.get());
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_client_timeout(gpointer data) {
    auto* client = static_cast<Client*>(data);
    client->timeout = 0;  // removed by the return below
    auto* self = client->owner;
    self->clients_.erase(client->fd.get());
    return G_SOURCE_REMOVE;
  }

  // Reads what a later launch sends; its end of the connection closing completes the message.
  static gboolean on_data(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<InstanceLock*>(data);
    auto found = self->clients_.find(fd);
    if (found == self->clients_.end()) return G_SOURCE_REMOVE;
    Client& client = *found->second;
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (got > 0) {
      client.message.append(buffer, static_cast<std::size_t>(got));
      if (client.message.size() <= MAX_MESSAGE_BYTES) return G_SOURCE_CONTINUE;
      log_platform("a launch message was too long and was dropped");
    }
    std::string message = got == 0 ? std::move(client.message) : std::string();
    client.source = 0;  // removed by the return below
    self->clients_.erase(found);
    if (!message.empty()) {
      if (auto launch = decode_launch(message)) {
        if (self->handler_) self->handler_(std::move(launch->first), std::move(launch->second));
      } else {
        log_platform("an incomplete launch message was dropped");
      }
    }
    return G_SOURCE_REMOVE;
  }

  Handler handler_;
  std::string failure_;
  base::UniqueFd listen_fd_;
  guint listen_source_ = 0;
  guint retry_source_ = 0;
  guint retry_ms_ = 0;
  std::uint64_t next_serial_ = 0;
  std::map<int, std::unique_ptr<Client>> clients_;
};

class ShellApplication final : public Application {
 public:
  explicit ShellApplication(MainThread& main_thread) : main_thread_(main_thread) {}

  Result<int> run(
      std::string_view app_id, const std::vector<std::string>& args,
      std::function<Status()> on_ready,
      std::function<void(std::vector<std::string>, std::string)> on_second_instance) override {
    std::string id(app_id);
    if (!g_application_id_is_valid(id.c_str())) return fail("not a valid application id: " + id);
    on_ready_ = std::move(on_ready);
    on_second_instance_ = std::move(on_second_instance);

    auto lock = std::make_unique<InstanceLock>();
    const auto outcome = lock->take(id, args, [this](std::vector<std::string> a, std::string cwd) {
      if (on_second_instance_) on_second_instance_(std::move(a), std::move(cwd));
    });
    if (outcome == InstanceLock::Outcome::HandedOver) return 0;
    if (outcome == InstanceLock::Outcome::Unreachable) return fail(lock->failure());
    const bool guarded = outcome == InstanceLock::Outcome::Held;

    // Made before anything else takes the bus: every part of the program shares this connection.
    bus_ = keep_bus_without_exit();
    app_ = adopt(g_application_new(
        id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                   (guarded ? G_APPLICATION_NON_UNIQUE : 0))));
    g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);

    GError* raw_error = nullptr;
    if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw_error)) {
      GErrorPtr error(raw_error);
      app_.reset();
      return fail(std::string("cannot register the application: ") +
                  (error ? error->message : "unknown error"));
    }
    // Asked now: once the run is over the application is no longer registered, and GLib
    // complains when asked then.
    if (g_application_get_is_remote(G_APPLICATION(app_.get()))) return run_remote(args);
    if (!guarded) {
      log_platform(g_application_get_dbus_connection(G_APPLICATION(app_.get()))
                       ? "the session bus alone keeps this the one instance"
                       : "no session bus either: running unguarded");
    }

    int status = 0;
    {
      QuitSignals signals(*this);
      status = run_loop(args);
    }
    // Tasks still queued will never run; threads that wait for one must not wait for ever.
    main_thread_.end();
    app_.reset();
    bus_.reset();
    if (!failure_.ok()) return fail(failure_.error());
    return status != 0 ? status : exit_code_.load();
  }

  void set_quit_request_handler(std::function<void()> handler) override {
    std::lock_guard lock(quit_request_mutex_);
    quit_request_ = std::move(handler);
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
  // SIGTERM and SIGINT, heard on the main loop while this instance runs; GLib gives each its
  // default action back once the sources are gone.
  class QuitSignals {
   public:
    explicit QuitSignals(ShellApplication& app)
        : term_(g_unix_signal_add(SIGTERM, on_quit_signal, &app)),
          interrupt_(g_unix_signal_add(SIGINT, on_quit_signal, &app)) {}
    ~QuitSignals() {
      g_source_remove(term_);
      g_source_remove(interrupt_);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

   private:
    guint term_;
    guint interrupt_;
  };

  static gboolean on_quit_signal(gpointer data) {
    auto* self = static_cast<ShellApplication*>(data);
    std::function<void()> handler;
    {
      std::lock_guard lock(self->quit_request_mutex_);
      handler = self->quit_request_;
    }
    if (handler) {
      handler();
    } else {
      self->quit(0);
    }
    return G_SOURCE_CONTINUE;
  }

  int run_loop(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text{PROGRAM_NAME};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    return g_application_run(G_APPLICATION(app_.get()), static_cast<int>(argv_text.size()),
                             argv.data());
  }

  // Another instance runs on the session bus: the command line goes to it, and this launch ends
  // with 0. No loop of this process's own turns.
  Result<int> run_remote(const std::vector<std::string>& args) {
    (void)run_loop(args);
    main_thread_.end();
    app_.reset();
    return 0;
  }

  static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<ShellApplication*>(data);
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

  // GLib ends the process (SIGTERM, so quietly with 0) when the session bus goes away. Only the
  // tray icon needs it: the keyboard watch, the shortcuts and the window go on, and a later launch
  // reaches this instance through the lock, so the program keeps running and says so in the log.
  static GObjectPtr<GDBusConnection> keep_bus_without_exit() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), nullptr);
    return adopt(bus);
  }

  static void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer) {
    log_platform(std::string("the session bus closed (") +
                 (error ? error->message : "no reason given") +
                 "): Qado keeps running without its tray icon; launching it again shows its "
                 "window");
  }

  MainThread& main_thread_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GApplication> app_;
  std::function<Status()> on_ready_;
  std::function<void(std::vector<std::string>, std::string)> on_second_instance_;
  Status failure_;
  bool started_ = false;
  bool holding_ = false;
  std::atomic<int> exit_code_{0};
  std::mutex quit_request_mutex_;
  std::function<void()> quit_request_;
};

}  // namespace

std::unique_ptr<Application> make_application(MainThread& main_thread) {
  return std::make_unique<ShellApplication>(main_thread);
}

}  // namespace qado::platform::linux_desktop
