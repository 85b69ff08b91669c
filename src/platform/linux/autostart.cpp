// Start at log-on: an XDG autostart entry for the current user that launches this executable with
// the given arguments. The entry's TryExec names the executable too, so that once it is gone (a
// build folder removed) the desktop skips the entry at log-in without a word.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/user_folders.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {
namespace {

// Name of the entry file in the autostart folder; enable, disable and is_enabled all use this one
// name, so enabling again replaces the entry instead of adding a second one.
constexpr const char* ENTRY_NAME = "com.velmor.qado.desktop";

// Empty when no configuration home is known, and each method then fails with the same message.
std::optional<std::filesystem::path> autostart_folder() {
  if (auto config = base::config_home()) return *config / "autostart";
  return std::nullopt;
}

class XdgAutostart final : public Autostart {
 public:
  // Writes the entry to a temporary file beside the target, then renames it over the target, so at
  // log-in the desktop finds either the old or the new complete entry.
  Status enable(const std::vector<std::string>& args) override {
    auto folder = autostart_folder();
    if (!folder) return fail("no configuration folder for the autostart entry");
    std::error_code error;
    // The link gives the absolute path of the running executable, whatever path it was started by;
    // it is used for both TryExec and the first word of Exec.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot find the program's own path: " + error.message());
    std::filesystem::create_directories(*folder, error);
    if (error) return fail("cannot create " + folder->string() + ": " + error.message());

    // The program comes first, then the caller's arguments: /opt/q/qado with {"--hidden"} gives
    // Exec=/opt/q/qado --hidden.
    std::vector<std::string> command{program.string()};
    command.insert(command.end(), args.begin(), args.end());
    // TryExec is a plain string value and only needs the value escapes; Exec also needs argument
    // quoting.
    std::string entry = "[Desktop Entry]\nType=Application\nName=Qado\nTryExec=" +
                        desktop_string_value(program.string()) +
                        "\nExec=" + desktop_exec_line(command) +
                        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";

    auto target = *folder / ENTRY_NAME;
    auto partial = target;
    // The process id keeps two processes that enable at the same time from writing the same
    // temporary file.
    partial += ".tmp-" + std::to_string(getpid());
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << entry;
      // Closed before the check, so a failure while flushing the buffer also shows in the stream
      // state.
      out.close();
      if (!out) {
        std::filesystem::remove(partial, error);
        return fail("cannot write " + partial.string());
      }
    }
    // The rename stays within one folder, so it replaces the target in one step.
    std::filesystem::rename(partial, target, error);
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return fail("cannot write " + target.string() + ": " + error.message());
    }
    return Status();
  }

  Status disable() override {
    auto folder = autostart_folder();
    if (!folder) return fail("no configuration folder for the autostart entry");
    std::error_code error;
    // A missing entry is not reported as an error here, so disabling twice succeeds.
    std::filesystem::remove(*folder / ENTRY_NAME, error);
    if (error) return fail("cannot remove the autostart entry: " + error.message());
    return Status();
  }

  Result<bool> is_enabled() override {
    auto folder = autostart_folder();
    if (!folder) return fail("no configuration folder for the autostart entry");
    std::error_code error;
    // A missing folder or file counts as not enabled rather than as a failure; any other error is
    // reported.
    bool present = std::filesystem::is_regular_file(*folder / ENTRY_NAME, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return fail("cannot read the autostart entry: " + error.message());
    return present;
  }
};

}  // namespace

// Only a blank at position 0 becomes \s, because value is empty only before the first character is
// appended. So " a b" gives "\sa b".
std::string desktop_string_value(std::string_view text) {
  std::string value;
  for (char c : text) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\t')
      value += "\\t";
    else if (c == '\r')
      value += "\\r";
    else if (c == ' ' && value.empty())
      value += "\\s";  // a leading blank would be taken for space around the "="
    else
      value += c;
  }
  return value;
}

// Each argument gets shell-like quoting if needed, then string-value escaping, then doubled %.
// Traced for C:\x: the quoting gives "C:\\x" and the value escaping doubles it to "C:\\\\x".
std::string desktop_exec_line(const std::vector<std::string>& command) {
  std::string line;
  for (const auto& arg : command) {
    if (!line.empty()) line += ' ';
    // An empty argument counts as not plain, so it becomes "" and is not dropped from the line.
    bool plain =
        !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos;
    std::string quoted;
    if (plain) {
      quoted = arg;
    } else {
      // Quoted argument: ", `, $ and \ are escaped inside the quotes.
      quoted = "\"";
      for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
      }
      quoted += '"';
    }
    // Then the value rules of the entry file, and "%" doubled (field codes).
    for (char c : desktop_string_value(quoted)) {
      if (c == '%')
        line += "%%";
      else
        line += c;
    }
  }
  return line;
}

std::unique_ptr<Autostart> make_autostart() {
  return std::make_unique<XdgAutostart>();
}

}  // namespace qado::platform::linux_desktop
