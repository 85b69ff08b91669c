// The CLIPBOARD selection with raw Xlib. A thread of its own, with its own connection and hidden
// window, owns the selection and answers other applications (INCR for large content); reads use a
// second connection so that they never wait on that thread, even when the program reads its own
// content through the server.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "base/utf8.h"
#include "platform/linux/image_formats.h"
#include "platform/log_sink.h"
#include "platform/x11/x11_factories.h"
// Xlib after the platform's headers; its Status macro would hide the platform's result type.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include "platform/x11/x11_connection.h"
#undef Status

namespace qado::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto READ_WAIT = 500ms;  // one read, every step of it together; a snapshot's list
// Each further form of a snapshot has a read's time from its request to begin to come (a form
// through INCR has it again after each chunk, so that one that keeps giving is not cut off), and no
// form is asked for once the budget, counted from the snapshot's start, has passed: an owner that
// answers every request late still gives its formatting, while one of many forms, or one that stops
// answering, holds up the fix that asked for it by a bounded time.
constexpr auto FORM_WAIT = READ_WAIT;
constexpr auto SNAPSHOT_BUDGET = 1500ms;
// The text forms that can be made from the text read are asked for only while this lasts from the
// snapshot's start; after it they are made, as their toolkit makes them, without asking.
constexpr auto TEXT_FORMS_BUDGET = 150ms;
constexpr auto HAND_OVER_LEAST = 10ms;  // a hand-over gets at least this long
constexpr auto WRITE_WAIT = 2s;         // the owning thread gets this long to take ownership
constexpr auto TRANSFER_IDLE = 5s;      // an INCR requestor that stops reading is dropped
constexpr std::size_t INCR_ABOVE = 256 * 1024;
constexpr std::size_t INCR_CHUNK = 64 * 1024;
constexpr std::size_t MAX_READ = 256u * 1024 * 1024;

const char* const NO_ANSWER = "the clipboard's owner did not answer in time";
const char* const TOO_LARGE = "the clipboard holds more than 64 MiB";
const char* const NOT_TAKEN = "the clipboard could not be taken in time";
const char* const NO_MANAGER = "no clipboard manager";
const char* const HAND_OVER_LATE = "the clipboard manager did not take the clipboard in time";

struct Offer {
  Atom target;
  Atom type;
  int format;  // 8, 16 or 32; the data holds the items in the machine's order, 32 bits each
  std::shared_ptr<const Bytes> data;
  bool program_mark = false;  // the history mark of the program's own text, never put back
};

Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::string latin1_to_utf8(const Bytes& in) {
  std::string out;
  for (std::uint8_t c : in) base::utf8::append(out, c);
  return out;
}

// Characters outside Latin-1 become '?' in the STRING form.
Bytes utf8_to_latin1(std::string_view in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    auto [cp, len] = base::utf8::decode(in, i);
    out.push_back(cp < 0x100 ? static_cast<std::uint8_t>(cp) : '?');
    i += len;
  }
  return out;
}

// The text forms of the clipboard that a toolkit makes from its one text, made here as GTK makes
// them when the owner did not give them in time. The UTF-8 forms carry the text as read.
enum class TextForm { Utf8, Latin1, Ascii, Compound, Text };

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<TextForm> text_form_of(std::string_view name) {
  if (name == "UTF8_STRING" || same_ignoring_case(name, "text/plain;charset=utf-8"))
    return TextForm::Utf8;
  if (name == "STRING") return TextForm::Latin1;
  if (name == "text/plain") return TextForm::Ascii;
  if (name == "COMPOUND_TEXT") return TextForm::Compound;
  if (name == "TEXT") return TextForm::Text;
  return std::nullopt;
}

// The formatting and the pictures, asked for before the owner's other forms.
bool is_rich_form(std::string_view name) {
  return name.starts_with("image/") || name == "text/html" || name == "text/rtf" ||
         name == "application/rtf" || name == "text/richtext";
}

// A character the older forms cannot hold, written as GTK writes it: a backslash, then u and four
// lower-case hexadecimal digits, or above U+FFFF U and eight.
void append_escaped(Bytes& out, char32_t cp) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, cp < 0x10000 ? "\\u%04x" : "\\U%08x",
                              static_cast<unsigned>(cp));
  out.insert(out.end(), buf, buf + n);
}

// The characters of the STRING and COMPOUND_TEXT forms: a CR LF or a lone CR ends a line as LF, and
// control characters other than tab and LF are dropped.
std::u32string line_text(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto [cp, len] = base::utf8::decode(utf8, i);
    i += len;
    if (cp == base::utf8::kInvalid) continue;
    if (cp == U'\r') {
      if (i < utf8.size() && utf8[i] == '\n') ++i;
      cp = U'\n';
    }
    if ((cp < 0x20 && cp != U'\t' && cp != U'\n') || (cp >= 0x7f && cp < 0xa0)) continue;
    out.push_back(cp);
  }
  return out;
}

// STRING: Latin-1, every other character escaped.
Bytes latin1_form(std::string_view utf8) {
  Bytes out;
  for (char32_t cp : line_text(utf8)) {
    if (cp < 0x100)
      out.push_back(static_cast<std::uint8_t>(cp));
    else
      append_escaped(out, cp);
  }
  return out;
}

// text/plain: ASCII with CR LF line ends, every other character escaped; control characters stay.
Bytes ascii_form(std::string_view utf8) {
  Bytes out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto [cp, len] = base::utf8::decode(utf8, i);
    i += len;
    if (cp == base::utf8::kInvalid) continue;
    if (cp == U'\r' || cp == U'\n') {
      if (cp == U'\r' && i < utf8.size() && utf8[i] == '\n') ++i;
      out.push_back('\r');
      out.push_back('\n');
    } else if (cp < 0x80) {
      out.push_back(static_cast<std::uint8_t>(cp));
    } else {
      append_escaped(out, cp);
    }
  }
  return out;
}

// COMPOUND_TEXT through Xlib in the program's locale; none when a character cannot be written.
std::optional<Bytes> compound_form(Display* d, std::string_view utf8) {
  std::string text;
  for (char32_t cp : line_text(utf8)) base::utf8::append(text, cp);
  char* list[] = {text.data()};
  XTextProperty property{};
  const int unconverted = Xutf8TextListToTextProperty(d, list, 1, XCompoundTextStyle, &property);
  std::optional<Bytes> out;
  if (unconverted == Success && property.format == 8)
    out = Bytes(property.value, property.value + property.nitems);
  if (unconverted >= Success && property.value) XFree(property.value);
  return out;
}

// A property's items packed in the machine's order (Xlib hands format-32 items over as longs).
Bytes packed_items(const Property& p) {
  if (p.format == 8) return p.bytes;
  Bytes out;
  for (unsigned long v : p.values) {
    if (p.format == 16) {
      auto item = static_cast<std::uint16_t>(v);
      out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&item),
                 reinterpret_cast<const std::uint8_t*>(&item) + sizeof item);
    } else {
      auto item = static_cast<std::uint32_t>(v);
      out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&item),
                 reinterpret_cast<const std::uint8_t*>(&item) + sizeof item);
    }
  }
  return out;
}

// Writes packed items as a property; format-32 items go to Xlib as longs.
void change_property(Display* d, Window w, Atom property, Atom type, int format,
                     const std::uint8_t* data, std::size_t bytes) {
  if (format != 32) {
    XChangeProperty(d, w, property, type, format, PropModeReplace, data,
                    static_cast<int>(bytes / static_cast<std::size_t>(format / 8)));
    return;
  }
  std::vector<long> items(bytes / 4);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint32_t item;
    std::memcpy(&item, data + i * 4, 4);
    items[i] = static_cast<long>(item);
  }
  XChangeProperty(d, w, property, type, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(items.data()), static_cast<int>(items.size()));
}

// A write handed to the owning thread. Once its caller has given up it is never carried out, so
// a late write cannot take the clipboard over a newer one.
struct WriteTask {
  std::vector<Offer> offers;
  Clock::time_point deadline;
  std::promise<Status> done;
  std::mutex mutex;
  bool abandoned = false;  // the caller gave up before the ownership request was made
  bool committed = false;  // the ownership request is made
};

// A hand-over to the clipboard manager, carried out and ended by the owning thread.
struct HandOverTask {
  Clock::time_point deadline;
  std::promise<Result<bool>> done;
};

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard(DisplayPtr owner, DisplayPtr reader, int xfixes_event_base)
      : owner_(std::move(owner)),
        reader_(std::move(reader)),
        xfixes_event_base_(xfixes_event_base) {
    Display* d = owner_.get();
    clipboard_ = intern(d, "CLIPBOARD");
    targets_ = intern(d, "TARGETS");
    timestamp_ = intern(d, "TIMESTAMP");
    multiple_ = intern(d, "MULTIPLE");
    incr_ = intern(d, "INCR");
    utf8_ = intern(d, "UTF8_STRING");
    text_plain_ = intern(d, "text/plain;charset=utf-8");
    history_hint_ = intern(d, "x-kde-passwordManagerHint");
    png_ = intern(d, "image/png");
    bmp_ = intern(d, "image/bmp");
    stamp_property_ = intern(d, "QADO_TIMESTAMP");
    reader_property_ = intern(d, "QADO_SELECTION");
    manager_ = intern(d, "CLIPBOARD_MANAGER");
    save_targets_ = intern(d, "SAVE_TARGETS");
    save_property_ = intern(d, "QADO_SAVE_TARGETS");
    image_forms_ = {png_, bmp_, intern(d, "image/x-bmp"), intern(d, "image/x-MS-bmp")};
    // The selection protocol's own targets, and those whose conversion acts on the owner (deletes
    // the selection, inserts into it) instead of answering: never content.
    protocol_targets_ = {targets_,
                         multiple_,
                         timestamp_,
                         save_targets_,
                         intern(d, "DELETE"),
                         intern(d, "INSERT_SELECTION"),
                         intern(d, "INSERT_PROPERTY"),
                         incr_};
    owner_window_ = make_window(d);
    reader_window_ = make_window(reader_.get());
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), clipboard_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(d, False);
    thread_ = std::thread([this] {
      base::name_this_thread("clipboard");
      run();
    });
  }

  ~X11Clipboard() override {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    XDestroyWindow(owner_.get(), owner_window_);
    XDestroyWindow(reader_.get(), reader_window_);
  }

  std::uint64_t sequence_number() override { return sequence_.load(); }

  Result<std::optional<std::string>> read_text() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = own_offer({utf8_})) return std::optional(std::string(own->begin(), own->end()));
    return read_text_of(clipboard_, Clock::now() + READ_WAIT);
  }

  Result<std::optional<RgbaImage>> read_image() override {
    std::lock_guard lock(read_mutex_);
    using Image = std::optional<RgbaImage>;
    if (auto own = own_offer({png_})) return decode_png(*own);
    auto deadline = Clock::now() + READ_WAIT;
    auto offered = read_targets(clipboard_, deadline);
    if (!offered) return fail(offered.error());
    if (!*offered || (*offered)->empty()) return Image{};
    const auto& list = **offered;
    std::vector<std::pair<Atom, Image (*)(std::span<const std::uint8_t>)>> forms;
    if (contains(list, png_)) {
      forms.push_back({png_, decode_png});
    } else {
      for (Atom target : image_forms_)
        if (target != png_ && contains(list, target)) forms.push_back({target, decode_bmp});
    }
    for (auto [target, decode] : forms) {
      auto data = convert(clipboard_, target, deadline);
      if (!data) return fail(data.error());
      if (*data) return decode(**data);
    }
    return Image{};
  }

  // The list of forms within one read's time, then the forms in this order: one text and one
  // image, so that a fallback is always there; the formatting and the pictures; the owner's other
  // forms; last the other text forms. Each has a read's time from its request while the snapshot's
  // budget lasts; the text forms that can be made from the text read are asked for only at the
  // start, and made when they did not come. What the owner did not give in time or refused, and
  // what would pass the size limit, is left out and logged.
  Result<ClipboardContent> snapshot() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = own_content()) return std::move(*own);
    const auto start = Clock::now();
    const Window owner = XGetSelectionOwner(reader_.get(), clipboard_);
    const auto sequence = sequence_.load();
    auto offered = read_targets(clipboard_, start + READ_WAIT);
    if (!offered) return fail(offered.error());
    if (!*offered) return ClipboardContent{};
    if ((*offered)->empty()) return fail("the clipboard's owner does not list its forms");
    SnapshotRead r;
    r.listed = listed_forms(**offered);
    r.start = start;
    for (Listed* form : text_sources(r.listed))
      if (!r.text) read_form(r, *form, false);
    Listed* image = first_image(r.listed);
    if (image) read_form(r, *image, false);
    for (bool rich : {true, false})
      for (Listed& form : r.listed)
        if (!form.asked && !form.text && is_rich_form(form.name) == rich) read_form(r, form, false);
    for (Listed& form : r.listed)
      if (!form.asked) read_form(r, form, r.text.has_value());
    make_text_forms(r);
    if (!r.late.empty())
      log_platform("clipboard: the snapshot left out forms its owner did not give in time: " +
                   joined(r.late));
    if (!r.refused.empty())
      log_platform("clipboard: the snapshot left out forms its owner refused: " +
                   joined(r.refused));
    if (!r.too_large.empty())
      log_platform("clipboard: the snapshot left out forms above its size limit: " +
                   joined(r.too_large));
    if (!r.made.empty())
      log_platform(
          "clipboard: the snapshot made forms its owner did not give in time from its "
          "text: " +
          joined(r.made));
    if (r.content.formats.empty() && (!r.late.empty() || !r.too_large.empty())) {
      if (r.too_large.empty()) {
        hung_owner_ = owner;
        hung_sequence_ = sequence;
        return fail(NO_ANSWER);
      }
      return fail(TOO_LARGE);
    }
    // The forms in the order the owner listed them.
    const auto rank = [&](const ClipboardFormat& f) {
      return std::find_if(r.listed.begin(), r.listed.end(),
                          [&](const Listed& l) { return l.name == f.name; }) -
             r.listed.begin();
    };
    std::stable_sort(
        r.content.formats.begin(), r.content.formats.end(),
        [&](const ClipboardFormat& a, const ClipboardFormat& b) { return rank(a) < rank(b); });
    return std::move(r.content);
  }

  Status restore(const ClipboardContent& content) override {
    std::vector<Offer> offers;
    {
      std::lock_guard lock(read_mutex_);
      for (const auto& form : content.formats) {
        int bits = form.item_bits;
        if ((bits != 8 && bits != 16 && bits != 32) || form.data.size() % (bits / 8) != 0 ||
            form.name.empty() || form.type.empty())
          return fail("the clipboard form \"" + form.name + "\" is malformed");
        Atom target = intern(reader_.get(), form.name.c_str());
        if (contains(protocol_targets_, target)) continue;
        offers.push_back({target, intern(reader_.get(), form.type.c_str()), bits,
                          std::make_shared<const Bytes>(form.data)});
      }
    }
    return take_ownership(std::move(offers));
  }

  Status write_text(std::string_view text, bool exclude_from_history) override {
    auto data = std::make_shared<const Bytes>(bytes_of(text));
    std::vector<Offer> offers = {
        {utf8_, utf8_, 8, data},
        {text_plain_, text_plain_, 8, data},
        {XA_STRING, XA_STRING, 8, std::make_shared<const Bytes>(utf8_to_latin1(text))}};
    if (exclude_from_history)
      offers.push_back({history_hint_, history_hint_, 8,
                        std::make_shared<const Bytes>(bytes_of("secret")), true});
    return take_ownership(std::move(offers));
  }

  Status write_image(const RgbaImage& image) override {
    auto png = encode_png(image);
    auto bmp = encode_bmp(image);
    if (!png || !bmp) return fail("the image cannot be encoded");
    return take_ownership({{png_, png_, 8, std::make_shared<const Bytes>(std::move(*png))},
                           {bmp_, bmp_, 8, std::make_shared<const Bytes>(std::move(*bmp))}});
  }

  Status clear() override { return take_ownership({}); }

  Result<std::optional<SelectionText>> read_primary() override {
    std::lock_guard lock(read_mutex_);
    Window owner = XGetSelectionOwner(reader_.get(), XA_PRIMARY);
    if (owner == 0) return std::optional<SelectionText>{};
    auto text = read_text_of(XA_PRIMARY, Clock::now() + READ_WAIT);
    if (!text) return fail(text.error());
    if (!*text) return std::optional<SelectionText>{};
    return std::optional(SelectionText{std::move(**text), owner});
  }

  // The owning thread asks the manager to save our forms (SAVE_TARGETS on CLIPBOARD_MANAGER,
  // every form we offer listed) and serves its reads until it says it has them.
  Result<bool> hand_over(std::chrono::milliseconds deadline) override {
    {
      std::lock_guard lock(read_mutex_);
      if (!still_owned()) return false;
      if (XGetSelectionOwner(reader_.get(), manager_) == 0) return fail(NO_MANAGER);
    }
    auto task = std::make_shared<HandOverTask>();
    task->deadline = Clock::now() + std::max<Clock::duration>(deadline, HAND_OVER_LEAST);
    auto result = task->done.get_future();
    {
      std::lock_guard lock(tasks_mutex_);
      hand_overs_.push_back(task);
    }
    wake();
    // The owning thread ends the task at its deadline; the wait here is only a bound.
    if (result.wait_until(task->deadline + 100ms) == std::future_status::ready) return result.get();
    return fail(HAND_OVER_LATE);
  }

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    int format;
    std::shared_ptr<const Bytes> data;
    std::size_t offset;
    Clock::time_point last_activity;
  };

  static bool contains(const std::vector<Atom>& list, Atom a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  }

  static std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
  }

  // A form the owner lists, with whether it is one of the text forms.
  struct Listed {
    Atom target;
    std::string name;
    std::optional<TextForm> text;
    bool asked = false;
  };

  // What a snapshot has read so far, and what it left out.
  struct SnapshotRead {
    std::vector<Listed> listed;
    Clock::time_point start;
    ClipboardContent content;
    std::optional<std::string> text;  // the first text read, in UTF-8
    std::vector<const Listed*> to_make;
    std::vector<std::string> late, refused, too_large, made;
    bool out_of_time = false;
    std::size_t total = 0;
  };

  // Every form worth keeping, once each, in the owner's order.
  std::vector<Listed> listed_forms(const std::vector<Atom>& offered) {
    std::vector<Listed> out;
    for (Atom target : offered) {
      if (target == 0 || contains(protocol_targets_, target) ||
          std::any_of(out.begin(), out.end(), [&](const Listed& l) { return l.target == target; }))
        continue;
      std::string name = atom_name(reader_.get(), target);
      const auto text = text_form_of(name);
      out.push_back({target, std::move(name), text});
    }
    return out;
  }

  // The forms the text is read from, best first: the ones read_text would take.
  static std::vector<Listed*> text_sources(std::vector<Listed>& listed) {
    std::vector<Listed*> out;
    for (int pass = 0; pass < 3; ++pass)
      for (Listed& form : listed) {
        const bool utf8_string = form.name == "UTF8_STRING";
        if ((pass == 0 && utf8_string) ||
            (pass == 1 && !utf8_string && form.text == TextForm::Utf8) ||
            (pass == 2 && form.text == TextForm::Latin1))
          out.push_back(&form);
      }
    return out;
  }

  // The image form read_image would take.
  Listed* first_image(std::vector<Listed>& listed) {
    for (Atom target : image_forms_)
      for (Listed& form : listed)
        if (form.target == target) return &form;
    return nullptr;
  }

  // Asks the owner for one form of a snapshot. A text form that can be made from the text read is
  // asked for only while the text forms' budget lasts; when it does not come it is made instead.
  void read_form(SnapshotRead& r, Listed& form, bool makeable) {
    form.asked = true;
    const auto budget_end = r.start + (makeable ? TEXT_FORMS_BUDGET : SNAPSHOT_BUDGET);
    const auto deadline = std::min(Clock::now() + FORM_WAIT, budget_end);
    const auto missed = [&] {
      if (makeable)
        r.to_make.push_back(&form);
      else
        r.late.push_back(form.name);
    };
    if (r.out_of_time || Clock::now() >= deadline) return missed();
    auto p = convert_property(clipboard_, form.target, deadline, MAX_SNAPSHOT_BYTES - r.total,
                              false, FORM_WAIT);
    if (!p) {
      if (p.error() == TOO_LARGE) return r.too_large.push_back(form.name);
      // A form not given in time: the owner is not asked for more.
      r.out_of_time = true;
      return missed();
    }
    if (!*p) return r.refused.push_back(form.name);
    Bytes data = packed_items(**p);
    r.total += data.size();
    if (!r.text && (*p)->format == 8 &&
        (form.text == TextForm::Utf8 || form.text == TextForm::Latin1))
      r.text = form.text == TextForm::Latin1 ? latin1_to_utf8(data)
                                             : std::string(data.begin(), data.end());
    r.content.formats.push_back(
        {form.name, atom_name(reader_.get(), (*p)->type), (*p)->format, std::move(data)});
  }

  // The text forms that did not come, made from the text read as GTK makes them.
  void make_text_forms(SnapshotRead& r) {
    for (const Listed* form : r.to_make) {
      auto made = made_text_form(*form, *r.text);
      if (!made) {
        r.late.push_back(form->name);
      } else if (made->data.size() > MAX_SNAPSHOT_BYTES - r.total) {
        r.too_large.push_back(form->name);
      } else {
        r.total += made->data.size();
        r.made.push_back(form->name);
        r.content.formats.push_back(std::move(*made));
      }
    }
  }

  std::optional<ClipboardFormat> made_text_form(const Listed& form, const std::string& text) {
    switch (*form.text) {
      case TextForm::Utf8:
        return ClipboardFormat{form.name, form.name, 8, bytes_of(text)};
      case TextForm::Latin1:
        return ClipboardFormat{form.name, "STRING", 8, latin1_form(text)};
      case TextForm::Ascii:
        return ClipboardFormat{form.name, form.name, 8, ascii_form(text)};
      case TextForm::Compound:
      case TextForm::Text:
        if (auto compound = compound_form(reader_.get(), text))
          return ClipboardFormat{form.name, "COMPOUND_TEXT", 8, std::move(*compound)};
        // TEXT falls back to STRING; a text COMPOUND_TEXT cannot hold is left out.
        if (*form.text == TextForm::Text)
          return ClipboardFormat{form.name, "STRING", 8, latin1_form(text)};
        return std::nullopt;
    }
    return std::nullopt;
  }

  static Window make_window(Display* d) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    return XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attrs);
  }

  void wake() { wake_.signal(); }

  // Whether the program still owns the clipboard; the server is asked outside the content lock,
  // which the owning thread needs to serve.
  bool still_owned() {
    {
      std::lock_guard lock(content_mutex_);
      if (!owned_) return false;
    }
    return XGetSelectionOwner(reader_.get(), clipboard_) == owner_window_;
  }

  // The program's own content, when it still owns the selection: no round trip to itself.
  std::optional<Bytes> own_offer(std::initializer_list<Atom> targets) {
    if (!still_owned()) return std::nullopt;
    std::lock_guard lock(content_mutex_);
    if (!owned_) return std::nullopt;
    for (Atom t : targets)
      for (const auto& o : offers_)
        if (o.target == t) return *o.data;
    return std::nullopt;
  }

  // The program's own content as a snapshot; its own history mark is never put back, while
  // another application's, restored earlier, stays.
  std::optional<ClipboardContent> own_content() {
    if (!still_owned()) return std::nullopt;
    std::vector<Offer> offers;
    {
      std::lock_guard lock(content_mutex_);
      if (!owned_) return std::nullopt;
      offers = offers_;
    }
    ClipboardContent content;
    for (const auto& o : offers) {
      if (o.program_mark) continue;
      content.formats.push_back({atom_name(reader_.get(), o.target),
                                 atom_name(reader_.get(), o.type), o.format, *o.data});
    }
    return content;
  }

  Result<std::optional<std::string>> read_text_of(Atom selection, Clock::time_point deadline) {
    using Text = std::optional<std::string>;
    auto offered = read_targets(selection, deadline);
    if (!offered) return fail(offered.error());
    if (!*offered) return Text{};
    for (Atom target : {utf8_, text_plain_, static_cast<Atom>(XA_STRING)}) {
      if (!(*offered)->empty() && !contains(**offered, target)) continue;
      auto data = convert(selection, target, deadline);
      if (!data) return fail(data.error());
      if (!*data) continue;
      if (target == XA_STRING) return Text(latin1_to_utf8(**data));
      return Text(std::string((*data)->begin(), (*data)->end()));
    }
    return Text{};
  }

  // What the owner offers; an empty list when it answers no TARGETS; none when nobody owns the
  // selection or it offers nothing at all.
  Result<std::optional<std::vector<Atom>>> read_targets(Atom selection,
                                                        Clock::time_point deadline) {
    using Targets = std::optional<std::vector<Atom>>;
    Display* d = reader_.get();
    Window owner = XGetSelectionOwner(d, selection);
    if (owner == 0) return Targets{};
    if (selection == clipboard_ && owner == hung_owner_ && sequence_.load() == hung_sequence_)
      return fail(NO_ANSWER);  // it did not answer before, and nothing has changed since
    auto data = convert_property(selection, targets_, deadline, MAX_READ);
    if (!data) return fail(data.error());
    std::vector<Atom> out;
    if (!*data) return Targets{out};
    if ((*data)->format == 32)
      for (unsigned long v : (*data)->values) out.push_back(static_cast<Atom>(v));
    if (out.empty()) return Targets{};
    return Targets{out};
  }

  // The target's bytes; none when the owner refuses it or gives no byte string.
  Result<std::optional<Bytes>> convert(Atom selection, Atom target, Clock::time_point deadline) {
    auto p = convert_property(selection, target, deadline, MAX_READ);
    if (!p) return fail(p.error());
    if (!*p || (*p)->format != 8) return std::optional<Bytes>{};
    return std::optional(std::move((*p)->bytes));
  }

  // Waits for an event the predicate accepts, until the deadline.
  bool next_event(Display* d, Clock::time_point deadline, XEvent& ev,
                  const std::function<bool(const XEvent&)>& wanted) {
    while (true) {
      if (XPending(d) == 0 && !wait_readable(d, deadline)) return false;
      if (XPending(d) == 0) continue;
      XNextEvent(d, &ev);
      if (wanted(ev)) return true;
    }
  }

  // Asks the owner for the target and waits, until the deadline, for it; reads INCR transfers to
  // the end. None when the owner refuses; an error when it does not answer in time or gives more
  // than limit bytes. An owner that does not answer is marked, unless the caller decides. With a
  // progress wait, a transfer that keeps coming may pass the deadline: each chunk then gets that
  // long after the one before.
  Result<std::optional<Property>> convert_property(
      Atom selection, Atom target, Clock::time_point deadline, std::size_t limit,
      bool mark_hung = true, Clock::duration progress_wait = Clock::duration::zero()) {
    Display* d = reader_.get();
    const auto sequence = sequence_.load();
    const Window owner = XGetSelectionOwner(d, selection);
    auto answer = receive_property(selection, target, deadline, limit, progress_wait);
    if (answer) return answer;
    // A late answer, or the rest of a transfer, would land in the next request's property; on a
    // new window they have nowhere to go.
    XDestroyWindow(d, reader_window_);
    reader_window_ = make_window(d);
    if (mark_hung && answer.error() == NO_ANSWER && selection == clipboard_) {
      hung_owner_ = owner;
      hung_sequence_ = sequence;
    }
    return answer;
  }

  static std::size_t size_of(const Property& p) {
    return p.bytes.size() + p.values.size() * static_cast<std::size_t>(p.format == 16 ? 2 : 4);
  }

  Result<std::optional<Property>> receive_property(Atom selection, Atom target,
                                                   Clock::time_point deadline, std::size_t limit,
                                                   Clock::duration progress_wait) {
    using Answer = std::optional<Property>;
    Display* d = reader_.get();
    while (XPending(d) > 0) {
      XEvent stale;
      XNextEvent(d, &stale);
    }
    XDeleteProperty(d, reader_window_, reader_property_);
    XConvertSelection(d, selection, target, reader_property_, reader_window_, CurrentTime);
    XFlush(d);
    XEvent ev;
    if (!next_event(d, deadline, ev, [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == reader_window_ &&
                 e.xselection.selection == selection && e.xselection.target == target;
        }))
      return fail(NO_ANSWER);
    if (ev.xselection.property == 0) return Answer{};
    auto first = read_property(d, reader_window_, reader_property_, true);
    if (!first) return Answer{};
    if (first->type != incr_) {
      if (size_of(*first) > limit) return fail(TOO_LARGE);
      return Answer(std::move(first));
    }
    // The value announced is a lower bound of the size.
    if (!first->values.empty() && first->values[0] > limit) return fail(TOO_LARGE);
    // The deletion above asks the owner for the first chunk; each chunk arrives as a new value.
    Property whole;
    std::size_t size = 0;
    while (true) {
      deadline = std::max(deadline, Clock::now() + progress_wait);
      if (!next_event(d, deadline, ev, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == reader_window_ &&
                   e.xproperty.atom == reader_property_ && e.xproperty.state == PropertyNewValue;
          }))
        return fail(NO_ANSWER);
      auto chunk = read_property(d, reader_window_, reader_property_, true);
      if (!chunk) return fail(NO_ANSWER);
      whole.type = chunk->type;
      whole.format = chunk->format;
      if (chunk->bytes.empty() && chunk->values.empty()) return Answer(std::move(whole));
      size += size_of(*chunk);
      if (size > limit) return fail(TOO_LARGE);
      whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
      whole.values.insert(whole.values.end(), chunk->values.begin(), chunk->values.end());
    }
  }

  Status take_ownership(std::vector<Offer> offers) {
    auto task = std::make_shared<WriteTask>();
    task->offers = std::move(offers);
    task->deadline = Clock::now() + WRITE_WAIT;
    auto result = task->done.get_future();
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(task);
    }
    wake();
    if (result.wait_until(task->deadline) == std::future_status::ready) return result.get();
    {
      std::lock_guard lock(task->mutex);
      if (!task->committed) {
        task->abandoned = true;
        return fail(NOT_TAKEN);
      }
    }
    // The ownership request is on its way: its outcome is what happened.
    if (result.wait_for(WRITE_WAIT) == std::future_status::ready) return result.get();
    return fail(NOT_TAKEN);
  }

  // On the owning thread.
  Status own(WriteTask& task) {
    Display* d = owner_.get();
    {
      std::lock_guard lock(task.mutex);
      if (task.abandoned || Clock::now() >= task.deadline) return fail(NOT_TAKEN);
    }
    auto time = server_time(task.deadline);
    {
      std::lock_guard lock(task.mutex);
      if (task.abandoned) return fail(NOT_TAKEN);
      if (!time) return fail("the X server did not give a time for the clipboard");
      task.committed = true;
    }
    {
      std::lock_guard lock(content_mutex_);
      offers_ = std::move(task.offers);
      owned_ = true;
      own_time_ = *time;
    }
    XSetSelectionOwner(d, clipboard_, owner_window_, *time);
    bool ok = XGetSelectionOwner(d, clipboard_) == owner_window_;
    if (!ok) {
      std::lock_guard lock(content_mutex_);
      owned_ = false;
      offers_.clear();
    }
    // The ownership change notification is counted before the caller goes on.
    XSync(d, False);
    drain_events();
    if (!ok) return fail("another application took the clipboard first");
    return {};
  }

  // ICCCM wants a real server time for ownership: a zero-length append yields one. Answers to
  // earlier appends that timed out are passed over.
  std::optional<Time> server_time(Clock::time_point deadline) {
    Display* d = owner_.get();
    XChangeProperty(d, owner_window_, stamp_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d);
    ++stamps_in_flight_;
    while (true) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        dispatch(ev);
        if (stamps_in_flight_ == 0) return last_stamp_;
      }
      if (!wait_readable(d, deadline)) return std::nullopt;
    }
  }

  void run() {
    Display* d = owner_.get();
    while (!stop_) {
      // Transfers in flight are timed out; with none the thread sleeps until asked or served.
      auto wait = transfers_.empty() ? NO_DEADLINE : Clock::now() + 100ms;
      if (hand_over_) wait = std::min(wait, hand_over_->deadline);
      wait_readable(d, wait, wake_.fd());
      wake_.drain();
      if (stop_) break;
      std::deque<std::shared_ptr<WriteTask>> tasks;
      std::deque<std::shared_ptr<HandOverTask>> hand_overs;
      {
        std::lock_guard lock(tasks_mutex_);
        tasks.swap(tasks_);
        hand_overs.swap(hand_overs_);
      }
      for (auto& task : tasks) task->done.set_value(own(*task));
      for (auto& task : hand_overs) start_hand_over(std::move(task));
      drain_events();
      auto now = Clock::now();
      if (hand_over_ && now >= hand_over_->deadline) end_hand_over(fail(HAND_OVER_LATE));
      for (std::size_t i = transfers_.size(); i-- > 0;)
        if (now - transfers_[i].last_activity > TRANSFER_IDLE) end_transfer(i);
    }
    end_hand_over(fail(HAND_OVER_LATE));
  }

  // A newer hand-over replaces one still waiting, which then counts as late.
  void start_hand_over(std::shared_ptr<HandOverTask> task) {
    if (hand_over_) end_hand_over(fail(HAND_OVER_LATE));
    Display* d = owner_.get();
    std::vector<long> targets;
    {
      std::lock_guard lock(content_mutex_);
      if (!owned_) {
        task->done.set_value(false);
        return;
      }
      for (const auto& o : offers_) targets.push_back(static_cast<long>(o.target));
    }
    XChangeProperty(d, owner_window_, save_property_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    XConvertSelection(d, manager_, save_targets_, save_property_, owner_window_, CurrentTime);
    XFlush(d);
    hand_over_ = std::move(task);
  }

  void end_hand_over(Result<bool> result) {
    if (!hand_over_) return;
    hand_over_->done.set_value(std::move(result));
    hand_over_.reset();
    XDeleteProperty(owner_.get(), owner_window_, save_property_);
  }

  void drain_events() {
    Display* d = owner_.get();
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      dispatch(ev);
    }
  }

  void dispatch(XEvent& ev) {
    if (ev.type == xfixes_event_base_ + XFixesSelectionNotify) {
      ++sequence_;
      return;
    }
    switch (ev.type) {
      case SelectionRequest:
        serve(ev.xselectionrequest);
        break;
      case SelectionClear:
        lost(ev.xselectionclear);
        break;
      case SelectionNotify:
        // The manager's answer: the property is none when it refused.
        if (ev.xselection.requestor == owner_window_ && ev.xselection.selection == manager_ &&
            ev.xselection.target == save_targets_) {
          if (ev.xselection.property != 0)
            end_hand_over(true);
          else
            end_hand_over(fail("the clipboard manager refused the clipboard"));
        }
        break;
      case PropertyNotify:
        if (ev.xproperty.window == owner_window_ && ev.xproperty.atom == stamp_property_) {
          if (stamps_in_flight_ > 0) --stamps_in_flight_;
          last_stamp_ = ev.xproperty.time;
        } else if (ev.xproperty.state == PropertyDelete) {
          continue_transfer(ev.xproperty);
        }
        break;
      default:
        break;
    }
  }

  void lost(const XSelectionClearEvent& ev) {
    if (ev.selection != clipboard_) return;
    if (XGetSelectionOwner(owner_.get(), clipboard_) == owner_window_) return;
    std::lock_guard lock(content_mutex_);
    owned_ = false;
    offers_.clear();
  }

  void serve(const XSelectionRequestEvent& req) {
    Display* d = owner_.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = 0;
    Atom property = req.property ? req.property : req.target;  // obsolete requestors give none
    ErrorTrap trap(d);
    std::vector<Offer> offers;
    Time own_time = 0;
    bool owned = false;
    {
      std::lock_guard lock(content_mutex_);
      offers = offers_;
      own_time = own_time_;
      owned = owned_;
    }
    bool in_time = req.time == CurrentTime || req.time >= own_time;
    if (owned && req.selection == clipboard_ && in_time && req.owner == owner_window_) {
      if (req.target == targets_) {
        std::vector<long> list = {static_cast<long>(targets_), static_cast<long>(timestamp_)};
        for (const auto& o : offers) list.push_back(static_cast<long>(o.target));
        XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        reply.property = property;
      } else if (req.target == timestamp_) {
        long t = static_cast<long>(own_time);
        XChangeProperty(d, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
        reply.property = property;
      } else if (req.target == multiple_) {
        if (req.property != 0 && serve_multiple(req.requestor, req.property, offers))
          reply.property = req.property;
      } else if (const Offer* o = find_offer(offers, req.target)) {
        send_offer(req.requestor, property, *o);
        reply.property = property;
      }
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (int code = trap.error()) {
      log_platform("clipboard: answering \"" + atom_name(d, req.target) + "\" to window " +
                   std::to_string(req.requestor) + " failed (X error " + std::to_string(code) +
                   ")");
      for (std::size_t i = transfers_.size(); i-- > 0;)
        if (transfers_[i].requestor == req.requestor && transfers_[i].property == property)
          end_transfer(i);
    }
  }

  static const Offer* find_offer(const std::vector<Offer>& offers, Atom target) {
    for (const auto& o : offers)
      if (o.target == target) return &o;
    return nullptr;
  }

  // MULTIPLE: the requestor lists (target, property) pairs; each form goes to its property and a
  // pair that cannot be served gets none as its property. Clipboard managers read this way.
  bool serve_multiple(Window requestor, Atom property, const std::vector<Offer>& offers) {
    Display* d = owner_.get();
    auto pairs = read_property(d, requestor, property);
    if (!pairs || pairs->format != 32 || pairs->values.size() % 2 != 0) return false;
    std::vector<long> answer;
    for (std::size_t i = 0; i < pairs->values.size(); i += 2) {
      const auto target = static_cast<Atom>(pairs->values[i]);
      auto into = static_cast<Atom>(pairs->values[i + 1]);
      const Offer* o = into != 0 && !contains(protocol_targets_, target) && target != targets_
                           ? find_offer(offers, target)
                           : nullptr;
      if (o)
        send_offer(requestor, into, *o);
      else
        into = 0;
      answer.push_back(static_cast<long>(target));
      answer.push_back(static_cast<long>(into));
    }
    XChangeProperty(d, requestor, property, pairs->type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(answer.data()),
                    static_cast<int>(answer.size()));
    return true;
  }

  void send_offer(Window requestor, Atom property, const Offer& offer) {
    Display* d = owner_.get();
    const Bytes& data = *offer.data;
    if (data.size() <= INCR_ABOVE) {
      change_property(d, requestor, property, offer.type, offer.format, data.data(), data.size());
      return;
    }
    // Large content goes in chunks, each written once the requestor has deleted the one before.
    XSelectInput(d, requestor, PropertyChangeMask);
    long size = static_cast<long>(data.size());
    XChangeProperty(d, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers_.push_back(
        {requestor, property, offer.type, offer.format, offer.data, 0, Clock::now()});
  }

  void continue_transfer(const XPropertyEvent& ev) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == ev.window && t.property == ev.atom;
    });
    if (it == transfers_.end()) return;
    Display* d = owner_.get();
    ErrorTrap trap(d);
    const Bytes& data = *it->data;
    std::size_t n = std::min(INCR_CHUNK, data.size() - it->offset);
    change_property(d, it->requestor, it->property, it->type, it->format, data.data() + it->offset,
                    n);
    it->last_activity = Clock::now();
    it->offset += n;
    int code = trap.error();
    if (code != 0)
      log_platform("clipboard: a large transfer to window " + std::to_string(it->requestor) +
                   " failed (X error " + std::to_string(code) + ")");
    // The empty chunk ends the transfer.
    if (n == 0 || code != 0) end_transfer(static_cast<std::size_t>(it - transfers_.begin()));
  }

  // Drops a transfer and stops watching the requestor's properties when no other transfer to it
  // is left. The requestor may be gone by now.
  void end_transfer(std::size_t index) {
    Window requestor = transfers_[index].requestor;
    transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
    bool other = std::any_of(transfers_.begin(), transfers_.end(),
                             [&](const Transfer& t) { return t.requestor == requestor; });
    if (other) return;
    ErrorTrap trap(owner_.get());
    XSelectInput(owner_.get(), requestor, NoEventMask);
    trap.error();
  }

  DisplayPtr owner_;
  DisplayPtr reader_;
  int xfixes_event_base_;
  WakeFd wake_;
  Atom clipboard_, targets_, timestamp_, multiple_, incr_, utf8_, text_plain_, history_hint_, png_,
      bmp_, stamp_property_, reader_property_;
  Atom manager_, save_targets_, save_property_;
  std::vector<Atom> image_forms_;       // PNG first, then the desktop's other forms
  std::vector<Atom> protocol_targets_;  // never content
  Window owner_window_ = 0;
  Window reader_window_ = 0;
  std::atomic<std::uint64_t> sequence_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;

  std::mutex tasks_mutex_;
  std::deque<std::shared_ptr<WriteTask>> tasks_;
  std::deque<std::shared_ptr<HandOverTask>> hand_overs_;

  std::mutex content_mutex_;
  std::vector<Offer> offers_;
  bool owned_ = false;
  Time own_time_ = 0;

  // Reading side, under read_mutex_: an owner that did not answer is not asked again until the
  // clipboard changes.
  std::mutex read_mutex_;
  Window hung_owner_ = 0;
  std::uint64_t hung_sequence_ = 0;

  // Owning thread only.
  std::vector<Transfer> transfers_;
  std::shared_ptr<HandOverTask> hand_over_;  // waiting for the manager's answer
  int stamps_in_flight_ = 0;
  Time last_stamp_ = 0;
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard(std::string* error) {
  DisplayPtr owner = open_display(error);
  if (!owner) return nullptr;
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(owner.get(), &event_base, &error_base)) {
    if (error) *error = "the X server has no XFIXES extension";
    return nullptr;
  }
  int major = 5, minor = 0;
  XFixesQueryVersion(owner.get(), &major, &minor);
  DisplayPtr reader = open_display(error);
  if (!reader) return nullptr;
  return std::make_unique<X11Clipboard>(std::move(owner), std::move(reader), event_base);
}

}  // namespace qado::platform::x11
