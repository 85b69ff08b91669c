#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "settings/log.h"

namespace qado::settings {
using base::UniqueFd;
namespace {

using TextList = std::vector<std::string>;
using TextMap = std::map<std::string, std::string>;
using CountMap = std::map<std::string, std::uint64_t>;

using Member = std::variant<std::string Settings::*, bool Settings::*, std::int64_t Settings::*,
                            std::uint64_t Settings::*, TextList Settings::*, TextMap Settings::*,
                            CountMap Settings::*>;

struct Field {
  std::string_view name;
  Member member;
};

// Declaration order: the key order of both forms and the value order of the array form.
const std::array<Field, 26> FIELDS{{
    {"shortcut", &Settings::shortcut},
    {"shortcut_ar", &Settings::shortcut_ar},
    {"shortcut_en", &Settings::shortcut_en},
    {"shortcut_undo", &Settings::shortcut_undo},
    {"shortcut_num", &Settings::shortcut_num},
    {"enabled", &Settings::enabled},
    {"paused_until", &Settings::paused_until},
    {"switch_layout", &Settings::switch_layout},
    {"show_toast", &Settings::show_toast},
    {"line_fallback", &Settings::line_fallback},
    {"double_shift", &Settings::double_shift},
    {"layout_hints", &Settings::layout_hints},
    {"auto_update", &Settings::auto_update},
    {"pause_fullscreen", &Settings::pause_fullscreen},
    {"update_seen", &Settings::update_seen},
    {"excluded_apps", &Settings::excluded_apps},
    {"ignored_words", &Settings::ignored_words},
    {"app_layouts", &Settings::app_layouts},
    {"lang", &Settings::lang},
    {"theme", &Settings::theme},
    {"first_run_done", &Settings::first_run_done},
    {"total", &Settings::total},
    {"total_ar", &Settings::total_ar},
    {"total_en", &Settings::total_en},
    {"last_fix", &Settings::last_fix},
    {"days", &Settings::days},
}};

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// ---- Writing ----

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  std::string write(const Settings& record) {
    out_ += '{';
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (i > 0) out_ += ',';
      line_break(1);
      key(FIELDS[i].name);
      std::visit([&](auto member) { value(record.*member, 1); }, FIELDS[i].member);
    }
    line_break(0);
    out_ += '}';
    return std::move(out_);
  }

 private:
  void line_break(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void key(std::string_view name) {
    string(name);
    out_ += pretty_ ? ": " : ":";
  }

  // Only the quotation mark, the backslash and U+0000..U+001F are escaped. Bytes that are not
  // UTF-8 (only possible for texts set in memory) become U+FFFD so the file stays readable.
  void string(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out_ += '"';
    while (!text.empty()) {
      const auto c = static_cast<unsigned char>(text.front());
      std::size_t length = 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_ += HEX[c >> 4];
            out_ += HEX[c & 0xF];
          } else if (const auto decoded = base::utf8::decode(text, 0);
                     decoded.cp != base::utf8::kInvalid) {
            length = decoded.len;
            out_.append(text.substr(0, length));
          } else {
            base::utf8::append(out_, U'\uFFFD');
          }
      }
      text.remove_prefix(length);
    }
    out_ += '"';
  }

  void value(const std::string& text, int) { string(text); }
  void value(bool flag, int) { out_ += flag ? "true" : "false"; }
  void value(std::int64_t number, int) { out_ += std::to_string(number); }
  void value(std::uint64_t number, int) { out_ += std::to_string(number); }

  void value(const TextList& list, int depth) {
    if (list.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& item : list) {
      if (!std::exchange(first, false)) out_ += ',';
      line_break(depth + 1);
      string(item);
    }
    line_break(depth);
    out_ += ']';
  }

  template <class V>
  void value(const std::map<std::string, V>& map, int depth) {
    if (map.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [name, item] : map) {
      if (!std::exchange(first, false)) out_ += ',';
      line_break(depth + 1);
      key(name);
      value(item, depth + 1);
    }
    line_break(depth);
    out_ += '}';
  }

  bool pretty_;
  std::string out_;
};

// ---- Reading ----

using Json = nlohmann::json;

// One scalar as the parser reports it; strings by pointer to avoid a copy.
using Scalar =
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string*>;

std::optional<std::int64_t> as_signed(const Scalar& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_unsigned(const Scalar& v) {
  if (const auto* u = std::get_if<std::uint64_t>(&v)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

// Builds the record straight from the parser's events. The parser itself enforces well-formed
// JSON (UTF-8, escapes, surrogate pairs, control characters, nothing but white space after the
// value); this reader adds the rules on top: the top-level kind, field types and ranges,
// duplicate field names and the length of the array form.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  Settings record;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(std::int64_t{v}); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::uint64_t{v}); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(double{v}); }
  bool string(string_t& v) override { return scalar(&v); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return start(true); }
  bool start_array(std::size_t) override { return start(false); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    if (open_ != nullptr) {
      map_key_ = name;
      return true;
    }
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (FIELDS[i].name != name) continue;
      if (seen_.test(i)) return false;
      seen_.set(i);
      slot_ = &FIELDS[i];
      return true;
    }
    slot_ = nullptr;  // a key that names no field: its value is skipped
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    number_overflow = error.id == NUMBER_OVERFLOW;
    return false;
  }

  // The parser stopped at a number outside the range of double.
  bool number_overflow = false;

 private:
  // The parser's error id for a number outside the range of double.
  static constexpr int NUMBER_OVERFLOW = 406;

  enum class Top { None, Object, Array };
  enum class Target { Fail, Skip, Take };

  // The field that a value starting at the top level belongs to.
  Target target(const Field*& field) {
    if (top_ == Top::Array) {
      if (next_index_ >= FIELDS.size()) return Target::Fail;
      field = &FIELDS[next_index_++];
      return Target::Take;
    }
    field = std::exchange(slot_, nullptr);
    return field != nullptr ? Target::Take : Target::Skip;
  }

  bool scalar(const Scalar& v) {
    if (skip_depth_ > 0) return true;
    if (top_ == Top::None) return false;  // the top-level value must be an object or an array
    if (open_ != nullptr) return element(*open_, v);
    const Field* field = nullptr;
    switch (target(field)) {
      case Target::Fail:
        return false;
      case Target::Skip:
        return true;
      case Target::Take:
        break;
    }
    return std::visit(
        Overloaded{
            [&](std::string Settings::*m) { return take_string(record.*m, v); },
            [&](bool Settings::*m) {
              const auto* b = std::get_if<bool>(&v);
              if (b != nullptr) record.*m = *b;
              return b != nullptr;
            },
            [&](std::int64_t Settings::*m) { return take(record.*m, as_signed(v)); },
            [&](std::uint64_t Settings::*m) { return take(record.*m, as_unsigned(v)); },
            [](auto) { return false; },  // lists and maps need a container
        },
        field->member);
  }

  static bool take_string(std::string& into, const Scalar& v) {
    auto* const* s = std::get_if<std::string*>(&v);
    if (s != nullptr) into = std::move(**s);
    return s != nullptr;
  }

  template <class T>
  static bool take(T& into, const std::optional<T>& v) {
    if (v) into = *v;
    return v.has_value();
  }

  bool element(const Field& container, const Scalar& v) {
    return std::visit(
        Overloaded{
            [&](TextList Settings::*m) {
              std::string item;
              if (!take_string(item, v)) return false;
              (record.*m).push_back(std::move(item));
              return true;
            },
            [&](TextMap Settings::*m) { return take_string((record.*m)[map_key_], v); },
            [&](CountMap Settings::*m) {
              const auto count = as_unsigned(v);
              if (count) (record.*m)[map_key_] = *count;
              return count.has_value();
            },
            [](auto) { return false; },
        },
        container.member);
  }

  bool start(bool object) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (top_ == Top::None) {
      top_ = object ? Top::Object : Top::Array;
      return true;
    }
    if (open_ != nullptr) return false;  // no field holds nested containers
    const Field* field = nullptr;
    switch (target(field)) {
      case Target::Fail:
        return false;
      case Target::Skip:
        skip_depth_ = 1;
        return true;
      case Target::Take:
        break;
    }
    // Each field is taken once and its default list or map is empty, so elements simply append.
    const bool fits = std::visit(Overloaded{
                                     [&](TextList Settings::*) { return !object; },
                                     [&](TextMap Settings::*) { return object; },
                                     [&](CountMap Settings::*) { return object; },
                                     [](auto) { return false; },
                                 },
                                 field->member);
    if (fits) open_ = field;
    return fits;
  }

  bool end() {
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else {
      open_ = nullptr;
    }
    return true;
  }

  Top top_ = Top::None;
  std::bitset<26> seen_;
  const Field* slot_ = nullptr;  // object form: the field named by the last key
  std::size_t next_index_ = 0;   // array form: the field of the next value
  const Field* open_ = nullptr;  // the list or map field whose elements are being read
  std::string map_key_;
  std::size_t skip_depth_ = 0;  // nesting depth inside a skipped value
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the JSON number at the start of `s`; 0 when none is there.
std::size_t number_length(std::string_view s) {
  const auto digits_from = [&](std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
  };
  std::size_t i = s.starts_with('-') ? 1 : 0;
  if (i >= s.size() || !is_digit(s[i])) return 0;
  i = s[i] == '0' ? i + 1 : digits_from(i);
  if (i < s.size() && s[i] == '.') {
    const std::size_t end = digits_from(i + 1);
    if (end == i + 1) return 0;
    i = end;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t start = i + 1;
    if (start < s.size() && (s[start] == '+' || s[start] == '-')) ++start;
    const std::size_t end = digits_from(start);
    if (end == start) return 0;
    i = end;
  }
  return i;
}

// Whether a JSON number lies outside the range of double, read as the parser reads it.
bool is_huge_number(std::string_view token) {
  static const locale_t c_numbers = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
  if (c_numbers == nullptr) return false;
  const std::string text(token);
  return std::isinf(::strtod_l(text.c_str(), nullptr, c_numbers));
}

// The parser refuses a number outside the range of double before the reader sees it, even where
// the value would only be skipped. This copy has each such number replaced by "0e0": a fraction,
// which no field accepts, so it stays unreadable where a field holds it and is skipped elsewhere.
// Its exponent keeps a following "e5" or ".5" from joining it into a number that was not there.
std::string without_huge_numbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else if (text[i] == '-' || is_digit(text[i])) {
      const std::size_t length = number_length(text.substr(i));
      if (length == 0) break;  // not JSON: the rest stays as it is and fails to parse
      const std::string_view token = text.substr(i, length);
      out.append(is_huge_number(token) ? "0e0" : token);
      i += length;
    } else {
      out += text[i++];
    }
  }
  out.append(text.substr(i));
  return out;
}

bool parse_json(std::string_view text, Reader& reader) {
  return Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                         true, false);
}

// ---- Files ----

using platform::fail;
using platform::Result;
using platform::Status;

// The failure of the last system call on `path`; converts to any `Result`.
platform::Error errno_failure(std::string_view what, const std::filesystem::path& path) {
  const int error = errno;
  return fail(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// Opens a file the program writes beside the settings file, emptied. It is never reached through
// a link, never blocks on a FIFO, must be a regular file and is private to the user: ignored words
// and per-application lists are nobody else's business.
Result<UniqueFd> open_private_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return errno_failure("cannot open", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(path.string() + " is not a regular file");
  }
  // A second name would carry what is written (and the emptying below) to another file.
  if (st.st_nlink > 1) return fail(path.string() + " has more than one name");
  // A file left by an earlier version may be readable by others.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
    return errno_failure("cannot make private", path);
  }
  if (::ftruncate(fd.get(), 0) != 0) {
    return errno_failure("cannot empty", path);
  }
  return fd;
}

Status write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return errno_failure("cannot write", path);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Flushes the file to the disk before it is closed: a rename can reach the disk before the data.
Status sync_and_close(UniqueFd fd, const std::filesystem::path& path) {
  if (::fsync(fd.get()) != 0) return errno_failure("cannot flush", path);
  if (!fd.close()) return errno_failure("cannot close", path);
  return {};
}

// Flushes a folder, so that a rename inside it survives a power cut.
Status sync_folder(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno_failure("cannot open", folder);
  if (::fsync(fd.get()) != 0) return errno_failure("cannot flush", folder);
  return {};
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::int64_t>(st.st_size),
      .modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
      .changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec,
  };
}

// The whole text of an open regular file, or nothing when it cannot be read or is too large.
std::optional<std::string> read_whole_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > SETTINGS_MAX_BYTES) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    // The file may grow while it is read.
    if (text.size() + static_cast<std::size_t>(got) > SETTINGS_MAX_BYTES) return std::nullopt;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Copies the whole of the open file `from` to `to` as a private file, in pieces: it may be large.
Status copy_file(int from, const std::filesystem::path& from_path,
                 const std::filesystem::path& to) {
  auto out = open_private_file(to);
  if (!out) return fail(out.error());
  std::array<char, 65536> buffer;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno_failure("cannot read", from_path);
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    if (auto written = write_all(out->get(), piece, to); !written) return written;
    offset += got;
  }
  return sync_and_close(std::move(*out), to);
}

// Keeps a settings file that cannot be used beside it, so that the first save, which replaces
// it, loses nothing; an older copy is replaced.
void keep_damaged_file(int fd, const std::filesystem::path& path) noexcept {
  try {
    const std::filesystem::path copy = damaged_copy_path(path);
    const Status kept = copy_file(fd, path, copy);
    const std::string name = path.filename().string();
    log_line(kept ? name + " is unreadable, kept as " + copy.filename().string()
                  : name + " is unreadable, keeping a copy failed: " + kept.error());
  } catch (const std::exception&) {
    // Out of memory: the load still gives the defaults.
    log_line("settings.json is unreadable, keeping a copy failed");
  }
}

// A file that is there but cannot even be opened (no permission, a loop of links) would be
// replaced by the first save; it is moved aside whole instead, since it cannot be copied.
void set_aside_unopenable_file(const std::filesystem::path& path, int error) noexcept {
  try {
    const std::filesystem::path copy = damaged_copy_path(path);
    const std::string name = path.filename().string();
    const std::string why = std::strerror(error);
    if (::rename(path.c_str(), copy.c_str()) == 0)
      log_line(name + " cannot be opened (" + why + "), moved to " + copy.filename().string());
    else
      log_line(name + " cannot be opened (" + why +
               "), moving it aside failed: " + std::strerror(errno));
  } catch (const std::exception&) {
    // Out of memory: the load still gives the defaults.
  }
}

}  // namespace

std::string serialize_settings_pretty(const Settings& record) {
  return Writer(true).write(record);
}

std::string serialize_settings(const Settings& record) {
  return Writer(false).write(record);
}

std::optional<Settings> deserialize_settings(std::string_view text) {
  // The parser would skip a byte-order mark; the file must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parser takes a zero byte for the end of the input; JSON allows none anywhere.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    Reader reader;
    if (parse_json(text, reader)) return std::move(reader.record);
    if (!reader.number_overflow) return std::nullopt;
    // Rare: read once more with the numbers that the parser cannot hold replaced.
    Reader again;
    if (parse_json(without_huge_numbers(text), again)) return std::move(again.record);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

LoadedSettings load_settings_file(const std::filesystem::path& path) {
  LoadedSettings loaded{.record = default_settings(), .stamp = std::nullopt, .from_file = false};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) {
      loaded.found = true;
      set_aside_unopenable_file(path, error);
      loaded.stamp = file_stamp(path);  // none once moved aside
    }
    return loaded;
  }
  loaded.found = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    keep_damaged_file(fd.get(), path);
    return loaded;
  }
  loaded.stamp = stamp_of(st);
  // A folder or a FIFO holds no settings that a save could destroy, so nothing is copied.
  if (!S_ISREG(st.st_mode)) {
    log_line(path.filename().string() + " is not a regular file, the defaults are used");
    return loaded;
  }
  try {
    if (auto text = read_whole_file(fd.get())) {
      if (auto record = deserialize_settings(*text)) {
        loaded.record = std::move(*record);
        loaded.from_file = true;
        return loaded;
      }
    }
  } catch (const std::exception&) {
    // Out of memory while reading: unreadable like any other damaged file.
  }
  keep_damaged_file(fd.get(), path);
  return loaded;
}

Settings load_settings(const std::filesystem::path& path) {
  return std::move(load_settings_file(path).record);
}

std::filesystem::path damaged_copy_path(const std::filesystem::path& path) {
  std::filesystem::path copy = path;
  copy += ".bad";
  return copy;
}

std::filesystem::path temp_json_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

Status save_settings(const std::filesystem::path& path, const Settings& record) {
  const std::string text = serialize_settings_pretty(record);
  // The reader would refuse the file at the next start and give the defaults instead.
  if (text.size() > SETTINGS_MAX_BYTES)
    return fail(path.string() + " would be larger than the reader takes; not saved");
  const std::filesystem::path temp = temp_json_path(path);
  auto fd = open_private_file(temp);
  if (!fd) return fail(fd.error());
  // From here the temporary file is this save's own: a failure takes it away again, so that no
  // empty or partial copy of the settings stays beside the file.
  Status saved = write_all(fd->get(), text, temp);
  if (saved) saved = sync_and_close(std::move(*fd), temp);
  if (saved && ::rename(temp.c_str(), path.c_str()) != 0)
    saved = errno_failure("cannot replace", path);
  if (!saved) {
    ::unlink(temp.c_str());
    return saved;
  }
  return sync_folder(path);
}

}  // namespace qado::settings
