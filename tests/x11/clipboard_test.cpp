// The clipboard against xclip as the other application: text both ways, the history marking,
// images in both forms (large ones through INCR), emptying, the change counter, whole snapshots
// and the primary selection; and against small X clients of the test's own for owners and
// requestors that misbehave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/linux/image_formats.h"
#include "platform/log_sink.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"
// Xlib's macros come last.
#include <X11/Xatom.h>

#include "platform/x11/x11_connection.h"
#undef Status
#include "test_clipboard_owner.h"

namespace qado::platform {

// A form as its name, type, item size and bytes, for failures that can be read.
void PrintTo(const ClipboardFormat& form, std::ostream* out) {
  *out << form.name << " (" << form.type << ", " << form.item_bits
       << " bits): " << ::testing::PrintToString(std::string(form.data.begin(), form.data.end()));
}

}  // namespace qado::platform

namespace {

[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.window_manager = false});

using namespace std::chrono_literals;
using qado::platform::Clipboard;
using qado::platform::ClipboardContent;
using qado::platform::ClipboardFormat;
using qado::platform::RgbaImage;
using qado::testing::wait_until;
using qado::testing::XvfbSession;
namespace x11 = qado::platform::x11;

RgbaImage pattern(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  std::uint32_t seed = 12345;
  for (int i = 0; i < width * height; ++i) {
    seed = seed * 1103515245 + 12345;  // noise, so PNG cannot shrink it much
    image.rgba.push_back(static_cast<std::uint8_t>(seed >> 24));
    image.rgba.push_back(static_cast<std::uint8_t>(seed >> 16));
    image.rgba.push_back(static_cast<std::uint8_t>(i % 251));
    image.rgba.push_back(static_cast<std::uint8_t>(i % 2 ? 255 : 128));
  }
  return image;
}

bool same_pixels(const RgbaImage& a, const RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

class ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = &qado::testing::display();
    std::string error;
    clipboard_ = x11::make_clipboard(&error);
    ASSERT_NE(clipboard_, nullptr) << error;
  }
  static void TearDownTestSuite() { clipboard_.reset(); }

  // xclip stays behind to serve the content; its output goes nowhere so that run() returns.
  void xclip_set(const std::string& file, const std::string& target) {
    ASSERT_EQ(
        session_
            ->run({"sh", "-c",
                   "xclip -selection clipboard -t " + target + " -i " + file + " >/dev/null 2>&1"})
            .exit_code,
        0);
  }
  std::string xclip_get(const std::string& target) {
    auto r = session_->run({"xclip", "-selection", "clipboard", "-o", "-t", target}, 10s);
    return r.exit_code == 0 ? r.out : "<failed>";
  }
  std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Reads that must succeed; a failed one fails the test.
  static std::optional<std::string> read_text_ok() {
    auto r = clipboard_->read_text();
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value_or(std::nullopt);
  }
  static std::optional<RgbaImage> read_image_ok() {
    auto r = clipboard_->read_image();
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value_or(std::nullopt);
  }
  void xclip_set_text(const std::string& content) {
    auto before = clipboard_->sequence_number();
    xclip_set(temp_file("text", content), "UTF8_STRING");
    ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<Clipboard> clipboard_;
};

TEST_F(ClipboardTest, TextSetByAnotherApplicationIsReadAndEveryChangeCounts) {
  auto before = clipboard_->sequence_number();
  xclip_set(temp_file("text", "hello \u0645\u0631\u062D\u0628\u0627"), "UTF8_STRING");
  EXPECT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
  EXPECT_EQ(read_text_ok(), "hello \u0645\u0631\u062D\u0628\u0627");
  auto after_first = clipboard_->sequence_number();
  xclip_set(temp_file("text2", "second"), "UTF8_STRING");
  EXPECT_TRUE(wait_until([&] { return clipboard_->sequence_number() > after_first; }));
  EXPECT_EQ(read_text_ok(), "second");
}

TEST_F(ClipboardTest, OwnTextIsServedWithTheHistoryMarkingWhenAsked) {
  auto before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->write_text("\u0644\u0627 secret text", true));
  EXPECT_GT(clipboard_->sequence_number(), before);
  EXPECT_EQ(xclip_get("UTF8_STRING"), "\u0644\u0627 secret text");
  std::string targets = xclip_get("TARGETS");
  EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
  EXPECT_EQ(xclip_get("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(read_text_ok(), "\u0644\u0627 secret text");

  ASSERT_TRUE(clipboard_->write_text("plain", false));
  EXPECT_EQ(xclip_get("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(xclip_get("STRING"), "plain");
}

TEST_F(ClipboardTest, ClearedClipboardHoldsNoText) {
  ASSERT_TRUE(clipboard_->write_text("something", false));
  auto before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->clear());
  EXPECT_GT(clipboard_->sequence_number(), before);
  EXPECT_EQ(read_text_ok(), std::nullopt);
  EXPECT_EQ(read_image_ok(), std::nullopt);
}

TEST_F(ClipboardTest, ImagesRoundTripAsPngAndBmpSmallAndLarge) {
  for (auto [w, h] : {std::pair{7, 5}, std::pair{800, 700}}) {  // the large one needs INCR
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    RgbaImage image = pattern(w, h);
    ASSERT_TRUE(clipboard_->write_image(image));
    auto png = xclip_get("image/png");
    auto from_png =
        x11::decode_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(from_png.has_value());
    EXPECT_TRUE(same_pixels(*from_png, image));
    auto bmp = xclip_get("image/bmp");
    auto from_bmp =
        x11::decode_bmp({reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()});
    ASSERT_TRUE(from_bmp.has_value());
    EXPECT_TRUE(same_pixels(*from_bmp, image));

    // Back from another owner: a PNG file given to xclip (above 2 MB xclip itself uses INCR).
    auto encoded = x11::encode_png(image);
    ASSERT_TRUE(encoded.has_value());
    auto before = clipboard_->sequence_number();
    xclip_set(temp_file("image", std::string(encoded->begin(), encoded->end())), "image/png");
    ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
    auto read = read_image_ok();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(same_pixels(*read, image));
    EXPECT_EQ(read_text_ok(), std::nullopt);
  }
}

TEST_F(ClipboardTest, BmpFromAnotherApplicationIsReadWhenNoPngIsOffered) {
  RgbaImage image = pattern(4, 3);
  auto bmp = x11::encode_bmp(image);
  ASSERT_TRUE(bmp.has_value());
  auto before = clipboard_->sequence_number();
  xclip_set(temp_file("bmp", std::string(bmp->begin(), bmp->end())), "image/bmp");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
  auto read = read_image_ok();
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(same_pixels(*read, image));
}

// A client of the test's own with one hidden window, for owners and requestors that misbehave.
class RawClient {
 public:
  RawClient() : display_(x11::open_display(nullptr)) {
    EXPECT_TRUE(display_);
    if (display_) window_ = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1, 1, 0, 0, 0);
  }
  Display* d() const { return display_.get(); }
  Window window() const { return window_; }
  Atom atom(const char* name) const { return x11::intern(d(), name); }
  // Takes the selection and then never answers a request.
  void own(Atom selection) {
    XSetSelectionOwner(d(), selection, window_, CurrentTime);
    XSync(d(), False);
  }

 private:
  x11::DisplayPtr display_;
  Window window_ = 0;
};

std::string bytes_text(const std::vector<std::uint8_t>& data) {
  return std::string(data.begin(), data.end());
}

const ClipboardFormat* find_form(const ClipboardContent& content, const std::string& name) {
  for (const auto& form : content.formats)
    if (form.name == name) return &form;
  return nullptr;
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersGivesErrorsNotEmptiness) {
  RawClient hung;
  hung.own(hung.atom("CLIPBOARD"));
  hung.own(XA_PRIMARY);
  auto text_read = clipboard_->read_text();
  EXPECT_FALSE(text_read.ok());
  EXPECT_EQ(text_read.error(), "the clipboard's owner did not answer in time");
  EXPECT_FALSE(clipboard_->read_image().ok());
  auto snap = clipboard_->snapshot();
  EXPECT_FALSE(snap.ok());
  EXPECT_EQ(snap.error(), "the clipboard's owner did not answer in time");
  EXPECT_FALSE(clipboard_->read_primary().ok());

  // Once the clipboard changes, it is read again.
  ASSERT_TRUE(clipboard_->write_text("after the hang", false));
  EXPECT_EQ(read_text_ok(), "after the hang");
  xclip_set_text("theirs after the hang");
  EXPECT_EQ(read_text_ok(), "theirs after the hang");
}

// A manager that never answers the hand-over costs its deadline and an error, not a hang.
TEST_F(ClipboardTest, HandOverToASilentManagerEndsAtItsDeadline) {
  ASSERT_TRUE(clipboard_->write_text("ours at quit", false));
  RawClient manager;
  manager.own(manager.atom("CLIPBOARD_MANAGER"));
  auto handed = clipboard_->hand_over(100ms);
  ASSERT_FALSE(handed.ok());
  EXPECT_EQ(handed.error(), "the clipboard manager did not take the clipboard in time");
  EXPECT_EQ(read_text_ok(), "ours at quit");
}

// While another client grabs the server no write can take the clipboard; once the writers have
// been told so, none of those writes may happen when the grab ends.
TEST_F(ClipboardTest, WritesThatTimedOutNeverTakeTheClipboardLater) {
  xclip_set_text("the user's text");
  RawClient grabber;
  XGrabServer(grabber.d());
  XSync(grabber.d(), False);
  std::vector<std::thread> writers;
  std::mutex mutex;
  std::vector<bool> written;
  for (const char* t : {"late one", "late two", "late three"}) {
    writers.emplace_back([&, t] {
      auto status = clipboard_->write_text(t, true);
      std::lock_guard lock(mutex);
      written.push_back(status.ok());
    });
  }
  for (auto& w : writers) w.join();
  XUngrabServer(grabber.d());
  XSync(grabber.d(), False);
  EXPECT_EQ(written, std::vector<bool>(3, false));
  EXPECT_FALSE(wait_until([&] { return read_text_ok() != "the user's text"; }, 2s))
      << *read_text_ok();
  ASSERT_TRUE(clipboard_->write_text("written after the grab", false));
  EXPECT_EQ(read_text_ok(), "written after the grab");
}

// A requestor that starts a large transfer and never reads a chunk is dropped, and its window is
// no longer watched.
TEST_F(ClipboardTest, AbandonedLargeTransferStopsWatchingTheRequestor) {
  ASSERT_TRUE(clipboard_->write_image(pattern(800, 700)));
  RawClient requestor;
  Atom property = requestor.atom("RAW_TRANSFER");
  XConvertSelection(requestor.d(), requestor.atom("CLIPBOARD"), requestor.atom("image/png"),
                    property, requestor.window(), CurrentTime);
  XSync(requestor.d(), False);
  XEvent ev;
  ASSERT_TRUE(wait_until([&] {
    return XCheckTypedWindowEvent(requestor.d(), requestor.window(), SelectionNotify, &ev);
  }));
  auto watched = [&] {
    XWindowAttributes attrs{};
    XGetWindowAttributes(requestor.d(), requestor.window(), &attrs);
    return (attrs.all_event_masks & PropertyChangeMask) != 0;
  };
  auto first = x11::read_property(requestor.d(), requestor.window(), property);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->type, requestor.atom("INCR"));
  EXPECT_TRUE(watched());
  EXPECT_TRUE(wait_until([&] { return !watched(); }, 10s));
}

TEST_F(ClipboardTest, FailedAnswersReachTheLog) {
  std::mutex mutex;
  std::vector<std::string> lines;
  qado::platform::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  ASSERT_TRUE(clipboard_->write_text("for a requestor that leaves", false));
  RawClient requestor;
  // The window is gone by the time the answer is written to it.
  XConvertSelection(requestor.d(), requestor.atom("CLIPBOARD"), requestor.atom("UTF8_STRING"),
                    requestor.atom("RAW_TRANSFER"), requestor.window(), CurrentTime);
  XDestroyWindow(requestor.d(), requestor.window());
  XSync(requestor.d(), False);
  EXPECT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("clipboard: answering \"UTF8_STRING\"") != std::string::npos;
    });
  }));
  qado::platform::set_log_sink({});
}

struct OtherForm {
  const char* name;
  std::string target;
  std::function<std::string()> content;
};

void PrintTo(const OtherForm& form, std::ostream* out) {
  *out << form.name;
}

class ClipboardSnapshotTest : public ClipboardTest,
                              public ::testing::WithParamInterface<OtherForm> {};

// What another application offered comes back byte-exact after the program used the clipboard.
TEST_P(ClipboardSnapshotTest, ComesBackWholeAfterOurText) {
  const std::string content = GetParam().content();
  const std::string& target = GetParam().target;
  auto before = clipboard_->sequence_number();
  xclip_set(temp_file("form", content), target);
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
  auto snap = clipboard_->snapshot();
  ASSERT_TRUE(snap.ok()) << snap.error();
  const ClipboardFormat* form = find_form(*snap, target);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->item_bits, 8);
  EXPECT_TRUE(bytes_text(form->data) == content);
  for (const char* protocol : {"TARGETS", "TIMESTAMP", "MULTIPLE", "INCR"})
    EXPECT_EQ(find_form(*snap, protocol), nullptr) << protocol;

  ASSERT_TRUE(clipboard_->write_text("the fixed text", true));
  ASSERT_TRUE(clipboard_->restore(*snap));
  EXPECT_TRUE(xclip_get(target) == content);
  EXPECT_EQ(xclip_get("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);
}

std::string noise(std::size_t size) {
  std::string out;
  std::uint32_t seed = 99;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    out.push_back(static_cast<char>(seed >> 24));
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ClipboardSnapshotTest,
    ::testing::Values(
        OtherForm{"Text", "UTF8_STRING",
                  [] { return std::string("hello \u0645\u0631\u062D\u0628\u0627"); }},
        OtherForm{"Png", "image/png",
                  [] {
                    auto png = *x11::encode_png(pattern(9, 4));
                    return std::string(png.begin(), png.end());
                  }},
        OtherForm{"FileList", "text/uri-list",
                  [] { return std::string("file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n"); }},
        // xclip sends this in chunks; the restored copy is served in chunks too.
        OtherForm{"LargeThroughIncr", "application/octet-stream", [] { return noise(3 << 20); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every form with its type and item size, as another application's snapshot sees them.
TEST_F(ClipboardTest, RestoredFormsAreOfferedWithTheirTypesAndItemSizes) {
  std::vector<std::uint8_t> atoms(8), shorts = {1, 2, 3, 4};
  std::uint32_t pair[2] = {XA_STRING, XA_ATOM};
  std::memcpy(atoms.data(), pair, sizeof pair);
  ClipboardContent content{{{"UTF8_STRING", "UTF8_STRING", 8, {'h', 'i'}},
                            {"text/uri-list", "text/uri-list", 8, {'f', ':', '/'}},
                            {"application/x-test-atoms", "ATOM", 32, atoms},
                            {"application/x-test-shorts", "INTEGER", 16, shorts}}};
  ASSERT_TRUE(clipboard_->restore(content));
  auto other = x11::make_clipboard();
  ASSERT_NE(other, nullptr);
  auto seen = other->snapshot();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->formats, content.formats);

  ClipboardContent malformed{{{"application/x-test-atoms", "ATOM", 32, {1, 2, 3}}}};
  EXPECT_FALSE(clipboard_->restore(malformed).ok());
  ASSERT_TRUE(clipboard_->restore(ClipboardContent{}));
  EXPECT_EQ(read_text_ok(), std::nullopt);
}

// The history mark of the program's own text is never put back; another application's is.
TEST_F(ClipboardTest, HistoryMarkComesBackOnlyWhenAnotherApplicationSetIt) {
  ASSERT_TRUE(clipboard_->write_text("an earlier fix", true));
  auto own = clipboard_->snapshot();
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(find_form(*own, "x-kde-passwordManagerHint"), nullptr);
  ASSERT_TRUE(clipboard_->restore(*own));
  EXPECT_EQ(xclip_get("UTF8_STRING"), "an earlier fix");
  EXPECT_EQ(xclip_get("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);

  auto password_manager = x11::make_clipboard();
  ASSERT_NE(password_manager, nullptr);
  ASSERT_TRUE(password_manager->write_text("a password", true));
  // Two fixes in a row, the second over the content the first put back.
  for (const char* fixed : {"the fixed text", "the next fixed text"}) {
    auto theirs = clipboard_->snapshot();
    ASSERT_TRUE(theirs.ok()) << theirs.error();
    ASSERT_TRUE(clipboard_->write_text(fixed, true));
    ASSERT_TRUE(clipboard_->restore(*theirs));
    EXPECT_EQ(xclip_get("UTF8_STRING"), "a password");
    EXPECT_EQ(xclip_get("x-kde-passwordManagerHint"), "secret");
  }
}

// Lines the platform logs while the guard lives.
class LogLines {
 public:
  LogLines() {
    qado::platform::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { qado::platform::set_log_sink({}); }
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A slow owner of more forms than its answers can bring within the snapshot's budget lists the
// text and the image last and answers each request in 90 ms: the snapshot still holds both,
// byte-exact, leaves out and logs what did not come in time, never asks for a target whose
// conversion acts on the owner, and what it read comes back.
TEST_F(ClipboardTest, SlowOwnerOfManyFormsKeepsItsTextAndImage) {
  const auto png = *x11::encode_png(pattern(6, 5));
  std::vector<qado::testing::TestClipboardOwner::Form> forms = {
      {"text/html", "<b>hello</b>"},
      {"text/rtf", "{\\rtf1 hello}"},
      {"text/x-moz-url-priv", "https://example.org/"}};
  for (int i = 0; i < 20; ++i)
    forms.push_back({"application/x-test-" + std::to_string(i), "form " + std::to_string(i)});
  forms.push_back({"UTF8_STRING", "hello \u0645\u0631\u062D\u0628\u0627"});
  forms.push_back({"image/png", std::string(png.begin(), png.end())});
  LogLines log;
  qado::testing::TestClipboardOwner owner(forms, 90ms,
                                          {"INSERT_SELECTION", "INSERT_PROPERTY", "DELETE"});
  ASSERT_TRUE(owner.ok());
  auto snap = clipboard_->snapshot();
  ASSERT_TRUE(snap.ok()) << snap.error();
  for (const char* kept : {"UTF8_STRING", "image/png"}) {
    const ClipboardFormat* form = find_form(*snap, kept);
    ASSERT_NE(form, nullptr) << kept;
    const auto& expected = std::find_if(forms.begin(), forms.end(), [&](const auto& f) {
                             return f.target == kept;
                           })->data;
    EXPECT_TRUE(bytes_text(form->data) == expected) << kept;
  }
  EXPECT_LT(snap->formats.size(), forms.size());
  const std::string logged = log.all();
  for (const auto& form : forms) {
    if (find_form(*snap, form.target)) continue;
    EXPECT_NE(logged.find(form.target), std::string::npos) << form.target << "\n" << logged;
  }
  EXPECT_NE(logged.find("clipboard: the snapshot left out forms its owner did not give in time: "),
            std::string::npos)
      << logged;
  for (const auto& asked : owner.asked())
    EXPECT_TRUE(asked != "INSERT_SELECTION" && asked != "INSERT_PROPERTY" && asked != "DELETE")
        << asked;

  ASSERT_TRUE(clipboard_->write_text("the fixed text", true));
  ASSERT_TRUE(clipboard_->restore(*snap));
  auto other = x11::make_clipboard();
  ASSERT_NE(other, nullptr);
  auto seen = other->snapshot();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->formats, snap->formats);
}

// What a requestor of the test's own gets for one target of the clipboard: the type the answer
// was given and its bytes; none when the target is refused.
struct Served {
  std::string type;
  std::string bytes;
  bool operator==(const Served&) const = default;
};

void PrintTo(const Served& served, std::ostream* out) {
  *out << served.type << ": " << ::testing::PrintToString(served.bytes);
}

std::optional<Served> served(RawClient& requestor, const std::string& target) {
  const Atom property = requestor.atom("QADO_TEST_SERVED");
  XDeleteProperty(requestor.d(), requestor.window(), property);
  XConvertSelection(requestor.d(), requestor.atom("CLIPBOARD"), requestor.atom(target.c_str()),
                    property, requestor.window(), CurrentTime);
  XSync(requestor.d(), False);
  XEvent ev;
  if (!wait_until([&] {
        return XCheckTypedWindowEvent(requestor.d(), requestor.window(), SelectionNotify, &ev);
      }))
    return std::nullopt;
  if (ev.xselection.property == 0) return std::nullopt;
  auto p = x11::read_property(requestor.d(), requestor.window(), property, true);
  if (!p || p->format != 8) return std::nullopt;
  return Served{x11::atom_name(requestor.d(), p->type),
                std::string(p->bytes.begin(), p->bytes.end())};
}

// An owner that answers every request 90 ms late: every form comes back, the text forms it did
// not give in time made from its text, the formatting and its own form read, each byte for byte
// and in the owner's order.
TEST_F(ClipboardTest, SlowOwnerGetsEveryFormBackWhole) {
  const auto forms = qado::testing::word_processor_forms();
  LogLines log;
  qado::testing::TestClipboardOwner owner(forms, 90ms);
  ASSERT_TRUE(owner.ok());
  auto snap = clipboard_->snapshot();
  ASSERT_TRUE(snap.ok()) << snap.error();
  ASSERT_TRUE(clipboard_->write_text("the fixed text", true));
  ASSERT_TRUE(clipboard_->restore(*snap));

  std::vector<ClipboardFormat> expected;
  for (const auto& f : forms)
    expected.push_back({f.target, f.target, 8, {f.data.begin(), f.data.end()}});
  auto other = x11::make_clipboard();
  ASSERT_NE(other, nullptr);
  auto seen = other->snapshot();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->formats, expected);
  RawClient requestor;
  for (const auto& f : forms)
    EXPECT_EQ(served(requestor, f.target), (Served{f.target, f.data})) << f.target;
  const std::string logged = log.all();
  EXPECT_EQ(logged.find("left out"), std::string::npos) << logged;
}

// LC_CTYPE set for the life of the guard.
class CharacterLocale {
 public:
  explicit CharacterLocale(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CharacterLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

// GTK's own application gives a text in each of its text forms; an owner that gives only the UTF-8
// form in time gets the others back made as GTK made them (the program runs in the user's locale,
// as the application does). The UTF-8 forms carry the bytes read, where GTK would end the lines of
// text/plain;charset=utf-8 with CR LF.
TEST_F(ClipboardTest, TextFormsThatDidNotComeAreMadeAsGtkMakesThem) {
  CharacterLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  const std::vector<std::string> made = {"STRING", "TEXT", "COMPOUND_TEXT", "text/plain",
                                         "text/plain;charset=utf-8"};
  const std::string texts[] = {"plain words",
                               "h\u00e9llo \u0645\u0631\u062D\u0628\u0627 \u00ff \u0436",
                               "a\r\nb\rc\nd\te\x01"
                               "f\x7fg\u0085h\U0001F600i\x1bj"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const pid_t gtk =
        session_->spawn({QADO_GTK_CLIPBOARD_TEXT, temp_file("gtk-text", text)}, {"LC_ALL=C.UTF-8"});
    RawClient requestor;
    ASSERT_TRUE(wait_until([&] {
      auto utf8 = served(requestor, "UTF8_STRING");
      return utf8 && utf8->bytes == text;
    }));
    std::vector<std::optional<Served>> gtk_forms;
    for (const auto& target : made) gtk_forms.push_back(served(requestor, target));
    session_->stop(gtk);

    // Its list takes longer than the text forms' budget: none of them is asked for.
    qado::testing::TestClipboardOwner owner({{"UTF8_STRING", text}}, 160ms, made);
    ASSERT_TRUE(owner.ok());
    auto snap = clipboard_->snapshot();
    ASSERT_TRUE(snap.ok()) << snap.error();
    EXPECT_EQ(owner.asked(), (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
    ASSERT_TRUE(clipboard_->write_text("the fixed text", true));
    ASSERT_TRUE(clipboard_->restore(*snap));
    EXPECT_EQ(served(requestor, "UTF8_STRING"), (Served{"UTF8_STRING", text}));
    for (std::size_t i = 0; i < made.size(); ++i) {
      const auto expected =
          made[i] == "text/plain;charset=utf-8" ? Served{made[i], text} : gtk_forms[i];
      ASSERT_TRUE(expected.has_value()) << made[i];
      EXPECT_EQ(served(requestor, made[i]), expected) << made[i];
    }
  }
}

TEST_F(ClipboardTest, SnapshotAboveTheLimitIsRefused) {
  const std::string path = temp_file("huge", noise(Clipboard::MAX_SNAPSHOT_BYTES + 1024));
  auto before = clipboard_->sequence_number();
  xclip_set(path, "application/octet-stream");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }, 20s));
  std::remove(path.c_str());
  auto snap = clipboard_->snapshot();
  EXPECT_FALSE(snap.ok());
  EXPECT_EQ(snap.error(), "the clipboard holds more than 64 MiB");
}

TEST_F(ClipboardTest, PrimarySelectionTextAndItsOwner) {
  RawClient observer;
  XSetSelectionOwner(observer.d(), XA_PRIMARY, 0, CurrentTime);
  XSync(observer.d(), False);
  auto none = clipboard_->read_primary();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  ASSERT_EQ(session_
                ->run({"sh", "-c",
                       "xclip -selection primary -i " + temp_file("primary", "ls -l \u0634\u0633") +
                           " >/dev/null 2>&1"})
                .exit_code,
            0);
  // xclip may still be taking the selection when it returns.
  std::optional<qado::platform::SelectionText> read;
  EXPECT_TRUE(wait_until([&] {
    auto r = clipboard_->read_primary();
    EXPECT_TRUE(r.ok()) << r.error();
    if (r.ok()) read = *r;
    return read.has_value();
  }));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "ls -l \u0634\u0633");
  EXPECT_EQ(read->owner, XGetSelectionOwner(observer.d(), XA_PRIMARY));
  EXPECT_NE(read->owner, 0u);
}

TEST(ClipboardImageForms, MalformedImagesAreRefused) {
  std::vector<std::uint8_t> junk = {'B', 'M', 1, 2, 3};
  EXPECT_EQ(x11::decode_bmp(junk), std::nullopt);
  auto bmp = *x11::encode_bmp(pattern(3, 3));
  bmp.resize(bmp.size() - 5);  // truncated pixel rows
  EXPECT_EQ(x11::decode_bmp(bmp), std::nullopt);
  auto png = *x11::encode_png(pattern(3, 3));
  png.resize(png.size() / 2);
  EXPECT_EQ(x11::decode_png(png), std::nullopt);
  EXPECT_EQ(x11::encode_png(RgbaImage{{1, 2, 3}, 2, 2}), std::nullopt);
}

}  // namespace
