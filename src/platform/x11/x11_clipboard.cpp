// The CLIPBOARD selection with raw Xlib. A thread of its own, with its own connection and hidden
// window, owns the selection and answers other applications (INCR for large content); reads use a
// second connection so that they never wait on that thread, even when the program reads its own
// content through the server.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/image_formats.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_factories.h"

namespace qado::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto READ_WAIT = 1s;      // a slow owner gets this long per step of a read
constexpr auto WRITE_WAIT = 2s;     // the owning thread gets this long to take ownership
constexpr auto TRANSFER_IDLE = 5s;  // an INCR requestor that stops reading is dropped
constexpr std::size_t INCR_ABOVE = 256 * 1024;
constexpr std::size_t INCR_CHUNK = 64 * 1024;
constexpr std::size_t MAX_READ = 256u * 1024 * 1024;

struct Offer {
  Atom target;
  Atom type;
  std::shared_ptr<const Bytes> data;
};

Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::string latin1_to_utf8(const Bytes& in) {
  std::string out;
  for (std::uint8_t c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Characters outside Latin-1 become '?' in the STRING form.
Bytes utf8_to_latin1(std::string_view in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    auto c = static_cast<unsigned char>(in[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (len == 2 && i + 1 < in.size()) {
      unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3F);
      out.push_back(cp < 0x100 ? static_cast<std::uint8_t>(cp) : '?');
    } else {
      out.push_back(len == 1 && c < 0x80 ? c : '?');
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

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
    owner_window_ = make_window(d);
    reader_window_ = make_window(reader_.get());
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), clipboard_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(d, False);
    thread_ = std::thread([this] { run(); });
  }

  ~X11Clipboard() override {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    XDestroyWindow(owner_.get(), owner_window_);
    XDestroyWindow(reader_.get(), reader_window_);
  }

  std::uint64_t sequence_number() override { return sequence_.load(); }

  std::optional<std::string> read_text() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = own_offer({utf8_})) return std::string(own->begin(), own->end());
    auto offered = read_targets();
    if (!offered) return std::nullopt;
    Atom string = XA_STRING;
    for (Atom target : {utf8_, text_plain_, string}) {
      if (!offered->empty() && !contains(*offered, target)) continue;
      auto data = convert(target);
      if (!data) continue;
      if (target == XA_STRING) return latin1_to_utf8(*data);
      return std::string(data->begin(), data->end());
    }
    return std::nullopt;
  }

  std::optional<RgbaImage> read_image() override {
    std::lock_guard lock(read_mutex_);
    if (auto own = own_offer({png_})) return decode_png(*own);
    auto offered = read_targets();
    if (!offered || offered->empty()) return std::nullopt;
    if (contains(*offered, png_)) {
      auto data = convert(png_);
      if (!data) return std::nullopt;
      return decode_png(*data);
    }
    for (const char* name : {"image/bmp", "image/x-bmp", "image/x-MS-bmp"}) {
      Atom target = intern(reader_.get(), name);
      if (!contains(*offered, target)) continue;
      auto data = convert(target);
      if (!data) return std::nullopt;
      return decode_bmp(*data);
    }
    return std::nullopt;
  }

  bool write_text(std::string_view text, bool exclude_from_history) override {
    auto data = std::make_shared<const Bytes>(bytes_of(text));
    std::vector<Offer> offers = {
        {utf8_, utf8_, data},
        {text_plain_, text_plain_, data},
        {XA_STRING, XA_STRING, std::make_shared<const Bytes>(utf8_to_latin1(text))}};
    if (exclude_from_history)
      offers.push_back(
          {history_hint_, history_hint_, std::make_shared<const Bytes>(bytes_of("secret"))});
    return take_ownership(std::move(offers));
  }

  bool write_image(const RgbaImage& image) override {
    auto png = encode_png(image);
    auto bmp = encode_bmp(image);
    if (!png || !bmp) return false;
    return take_ownership({{png_, png_, std::make_shared<const Bytes>(std::move(*png))},
                           {bmp_, bmp_, std::make_shared<const Bytes>(std::move(*bmp))}});
  }

  bool clear() override { return take_ownership({}); }

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const Bytes> data;
    std::size_t offset;
    Clock::time_point last_activity;
  };

  static bool contains(const std::vector<Atom>& list, Atom a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  }

  static Window make_window(Display* d) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    return XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attrs);
  }

  void wake() { wake_.signal(); }

  // The program's own content, when it still owns the selection: no round trip through the server.
  std::optional<Bytes> own_offer(std::initializer_list<Atom> targets) {
    std::lock_guard lock(content_mutex_);
    if (!owned_) return std::nullopt;
    if (XGetSelectionOwner(reader_.get(), clipboard_) != owner_window_) return std::nullopt;
    for (Atom t : targets)
      for (const auto& o : offers_)
        if (o.target == t) return *o.data;
    return std::nullopt;
  }

  // What the owner offers; an empty list when it answers no TARGETS; none when nobody owns it.
  std::optional<std::vector<Atom>> read_targets() {
    Display* d = reader_.get();
    if (XGetSelectionOwner(d, clipboard_) == 0) return std::nullopt;
    std::vector<Atom> out;
    auto data = convert_property(targets_);
    if (data && data->format == 32)
      for (unsigned long v : data->values) out.push_back(static_cast<Atom>(v));
    if (out.empty() && !data) return std::vector<Atom>{};
    if (out.empty()) return std::nullopt;  // offers nothing at all: an empty clipboard
    return out;
  }

  std::optional<Bytes> convert(Atom target) {
    auto p = convert_property(target);
    if (!p || p->format != 8) return std::nullopt;
    return std::move(p->bytes);
  }

  // Asks the owner for the target and waits, bounded, for it; reads INCR transfers to the end.
  std::optional<Property> convert_property(Atom target) {
    Display* d = reader_.get();
    while (XPending(d) > 0) {
      XEvent stale;
      XNextEvent(d, &stale);
    }
    XConvertSelection(d, clipboard_, target, reader_property_, reader_window_, CurrentTime);
    XFlush(d);
    auto deadline = Clock::now() + READ_WAIT;
    XEvent ev;
    while (true) {
      if (XPending(d) == 0 && !wait_readable(d, deadline)) return std::nullopt;
      if (XPending(d) == 0) continue;
      XNextEvent(d, &ev);
      if (ev.type == SelectionNotify && ev.xselection.requestor == reader_window_) break;
    }
    if (ev.xselection.property == 0) return std::nullopt;
    auto first = read_property(d, reader_window_, reader_property_, true);
    if (!first || first->type != incr_) return first;
    // The deletion above asks the owner for the first chunk; each chunk arrives as a new value.
    Property whole;
    while (true) {
      deadline = Clock::now() + READ_WAIT;
      bool got = false;
      while (!got) {
        if (XPending(d) == 0 && !wait_readable(d, deadline)) return std::nullopt;
        if (XPending(d) == 0) continue;
        XNextEvent(d, &ev);
        got = ev.type == PropertyNotify && ev.xproperty.window == reader_window_ &&
              ev.xproperty.atom == reader_property_ && ev.xproperty.state == PropertyNewValue;
      }
      auto chunk = read_property(d, reader_window_, reader_property_, true);
      if (!chunk) return std::nullopt;
      whole.type = chunk->type;
      whole.format = chunk->format;
      if (chunk->bytes.empty() && chunk->values.empty()) return whole;
      if (whole.bytes.size() + chunk->bytes.size() > MAX_READ) return std::nullopt;
      whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
      whole.values.insert(whole.values.end(), chunk->values.begin(), chunk->values.end());
    }
  }

  bool take_ownership(std::vector<Offer> offers) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back([this, offers = std::move(offers), done]() mutable {
        done->set_value(own(std::move(offers)));
      });
    }
    wake();
    if (result.wait_for(WRITE_WAIT) != std::future_status::ready) return false;
    return result.get();
  }

  // On the owning thread.
  bool own(std::vector<Offer> offers) {
    Display* d = owner_.get();
    auto time = server_time();
    if (!time) return false;
    {
      std::lock_guard lock(content_mutex_);
      offers_ = std::move(offers);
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
    return ok;
  }

  // ICCCM wants a real server time for ownership: a zero-length append yields one.
  std::optional<Time> server_time() {
    Display* d = owner_.get();
    XChangeProperty(d, owner_window_, stamp_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d);
    auto deadline = Clock::now() + READ_WAIT;
    while (true) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.window == owner_window_ &&
            ev.xproperty.atom == stamp_property_)
          return ev.xproperty.time;
        dispatch(ev);
      }
      if (!wait_readable(d, deadline)) return std::nullopt;
    }
  }

  void run() {
    Display* d = owner_.get();
    while (!stop_) {
      auto wait = transfers_.empty() ? 1s : 100ms;
      wait_readable(d, Clock::now() + wait, wake_.fd());
      wake_.drain();
      if (stop_) break;
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lock(tasks_mutex_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
      drain_events();
      auto now = Clock::now();
      std::erase_if(transfers_,
                    [&](const Transfer& t) { return now - t.last_activity > TRANSFER_IDLE; });
    }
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
      case PropertyNotify:
        if (ev.xproperty.state == PropertyDelete) continue_transfer(ev.xproperty);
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
      } else if (req.target != multiple_) {
        for (const auto& o : offers) {
          if (o.target != req.target) continue;
          send_offer(req.requestor, property, o);
          reply.property = property;
          break;
        }
      }
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    trap.error();
  }

  void send_offer(Window requestor, Atom property, const Offer& offer) {
    Display* d = owner_.get();
    const Bytes& data = *offer.data;
    if (data.size() <= INCR_ABOVE) {
      XChangeProperty(d, requestor, property, offer.type, 8, PropModeReplace, data.data(),
                      static_cast<int>(data.size()));
      return;
    }
    // Large content goes in chunks, each written once the requestor has deleted the one before.
    XSelectInput(d, requestor, PropertyChangeMask);
    long size = static_cast<long>(data.size());
    XChangeProperty(d, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, offer.type, offer.data, 0, Clock::now()});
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
    XChangeProperty(d, it->requestor, it->property, it->type, 8, PropModeReplace,
                    data.data() + it->offset, static_cast<int>(n));
    it->last_activity = Clock::now();
    if (n == 0) {
      // The empty chunk ends the transfer.
      bool other = std::count_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
                     return t.requestor == it->requestor;
                   }) > 1;
      if (!other) XSelectInput(d, it->requestor, NoEventMask);
      transfers_.erase(it);
    } else {
      it->offset += n;
    }
    trap.error();
  }

  DisplayPtr owner_;
  DisplayPtr reader_;
  int xfixes_event_base_;
  WakeFd wake_;
  Atom clipboard_, targets_, timestamp_, multiple_, incr_, utf8_, text_plain_, history_hint_, png_,
      bmp_, stamp_property_, reader_property_;
  Window owner_window_ = 0;
  Window reader_window_ = 0;
  std::atomic<std::uint64_t> sequence_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;

  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;

  std::mutex content_mutex_;
  std::vector<Offer> offers_;
  bool owned_ = false;
  Time own_time_ = 0;

  std::mutex read_mutex_;
  std::vector<Transfer> transfers_;  // owning thread only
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
