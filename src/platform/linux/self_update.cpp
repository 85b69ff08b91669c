/*
 * Finds the running program's file and arguments through /proc, then replaces that file with a
 * package and re-executes it. The package is copied into a hidden temporary file in the same
 * folder, given the old mode, synced, and renamed over the program file. The folder is then
 * synced, the package deleted, every descriptor marked close-on-exec, and execv called. Failures
 * after the temporary file exists unlink it.
 */
#include "platform/linux/self_update.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/unique_fd.h"

namespace qado::platform::linux_desktop {
namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Partial writes are resumed and EINTR is retried; a write of zero bytes counts as failure so the
// loop cannot spin.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies the package into `fd`; errno tells why when it fails.
bool copy_into(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// Every descriptor the program holds (the bus connection, the single-instance lock, X and network
// sockets) must close at exec, so the new program can take the single-instance name itself.
void close_descriptors_on_exec() {
  // This marks every descriptor from 3 up in one call; if that call fails, the open descriptors
  // are listed from /proc instead, skipping the listing's own descriptor.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
  }
}

}  // namespace

Result<RestartTarget> running_program() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program file: " + error.message());
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file also sets failbit, so only a failure without eof is an error.
  if (!in && !in.eof()) return fail("cannot read the program's arguments");
  RestartTarget target{executable, {}};
  // The arguments are NUL-separated: "app\0-x\0" gives {"app", "-x"}, and the trailing NUL ends
  // the loop.
  for (std::size_t start = 0; start < cmdline.size();) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    target.args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  // An empty command line still gives execv an argv[0].
  if (target.args.empty()) target.args.push_back(executable.string());
  return target;
}

Status replace_and_restart(const std::filesystem::path& package, const RestartTarget& target) {
  const auto& executable = target.executable;
  const auto folder = executable.parent_path();
  base::UniqueFd source(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source) return fail(system_error("cannot read the update", package, errno));

  // mkostemp fills in the XXXXXX; keeping the file in the program's folder keeps the rename on one
  // filesystem.
  std::string temp = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  base::UniqueFd copy(::mkostemp(temp.data(), O_CLOEXEC));
  if (!copy) return fail(system_error("cannot write to the program's folder", folder, errno));
  auto give_up = [&](std::string_view what, int error) -> Status {
    ::unlink(temp.c_str());
    return fail(system_error(what, folder, error));
  };
  struct stat old_file {};
  // The old permission bits are kept, or 0755 if stat fails, and the execute bits are always
  // added.
  mode_t mode = ::stat(executable.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0755;
  if (!copy_into(source.get(), copy.get()) || ::fchmod(copy.get(), mode | 0111) != 0 ||
      ::fsync(copy.get()) != 0)
    return give_up("cannot write to the program's folder", errno);
  // The close is checked because it can report write errors that surfaced late.
  if (!copy.close()) return give_up("cannot write to the program's folder", errno);
  if (::rename(temp.c_str(), executable.c_str()) != 0)
    return give_up("cannot replace the program file in", errno);
  // The rename reaches the disk with the folder's own sync.
  if (base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
    ::fsync(dir.get());
  source.close();
  ::unlink(package.c_str());

  std::vector<char*> argv;
  for (const auto& arg : target.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  close_descriptors_on_exec();
  ::execv(executable.c_str(), argv.data());
  return fail(system_error("cannot restart", executable, errno));
}

}  // namespace qado::platform::linux_desktop
