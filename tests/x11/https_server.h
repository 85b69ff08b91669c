#pragma once
// Starts https_server.py on 127.0.0.1 with the given certificate and key (and, when given, the
// folder it serves under /files/), and stops it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qado::testing {

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key,
              const std::filesystem::path& served = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const char* script = QADO_SOURCE_DIR "/tests/x11/https_server.py";
      if (served.empty())
        execlp("python3", "python3", script, cert.c_str(), key.c_str(), nullptr);
      else
        execlp("python3", "python3", script, cert.c_str(), key.c_str(), served.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string port;
    char c;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
    if (!port.empty()) base_ = "https://127.0.0.1:" + port;
  }
  ~HttpsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:PORT"; empty when the server did not start.
  const std::string& base() const { return base_; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace qado::testing
