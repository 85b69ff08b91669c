/*
 * Implements the clipboard service on the shared core, where each read and write runs inside
 * core_.with so the clip, its sequence number and the write record change under one lock. Reads
 * first land copies whose delay has passed. The program's writes reach set_clip with by_program
 * true and the other_app_ methods with false, which decides whether hand_over finds anything to
 * hand. Snapshot and restore carry text and image as the fake's own named forms beside the other
 * forms.
 */
#include "fake/fake_clipboard.h"

#include <cstring>

namespace qado::fake {

using namespace qado::platform;
using Kind = ClipboardWrite::Kind;
using State = FakeCore::State;

// Landing due copies first lets a delayed Ctrl+C raise the number before it is returned.
std::uint64_t FakeClipboard::sequence_number() {
  return core_.with([](State& s) {
    s.land_due_copies();
    return s.clip_sequence;
  });
}

namespace {

const char* const NO_ANSWER = "the clipboard's owner did not answer in time";
// How a snapshot carries the fake's own text and image forms.
const char* const TEXT_FORM = "text/plain;charset=utf-8";
const char* const IMAGE_FORM = "application/x-fake-rgba";  // width, height (32 bits each), pixels

// Width and height go into the first 8 bytes as two 32-bit values in host byte order, followed by
// the pixels; a 2x1 image with 8 RGBA bytes gives 16 bytes.
std::vector<std::uint8_t> image_form(const RgbaImage& image) {
  std::vector<std::uint8_t> out(8);
  const std::uint32_t size[2] = {static_cast<std::uint32_t>(image.width),
                                 static_cast<std::uint32_t>(image.height)};
  std::memcpy(out.data(), size, sizeof size);
  out.insert(out.end(), image.rgba.begin(), image.rgba.end());
  return out;
}

// Returns none when the data is shorter than the header or when the pixel bytes differ from
// width*height*4, e.g. a 2x1 header followed by 7 bytes.
std::optional<RgbaImage> image_of_form(const std::vector<std::uint8_t>& data) {
  if (data.size() < 8) return std::nullopt;
  std::uint32_t size[2];
  std::memcpy(size, data.data(), sizeof size);
  RgbaImage image{
      {data.begin() + 8, data.end()}, static_cast<int>(size[0]), static_cast<int>(size[1])};
  if (image.rgba.size() != std::size_t{size[0]} * size[1] * 4) return std::nullopt;
  return image;
}

}  // namespace

// An unreadable clipboard fails before the kind check; a clip that is not text gives an empty
// optional, not an error.
Result<std::optional<std::string>> FakeClipboard::read_text() {
  return core_.with([](State& s) -> Result<std::optional<std::string>> {
    s.log("clipboard.read_text");
    s.land_due_copies();
    if (s.clip_unreadable) return fail(NO_ANSWER);
    if (s.clip.kind != Kind::Text) return std::optional<std::string>{};
    return std::optional(s.clip.text);
  });
}

Result<std::optional<RgbaImage>> FakeClipboard::read_image() {
  return core_.with([](State& s) -> Result<std::optional<RgbaImage>> {
    s.log("clipboard.read_image");
    s.land_due_copies();
    if (s.clip_unreadable) return fail(NO_ANSWER);
    if (s.clip.kind != Kind::Image) return std::optional<RgbaImage>{};
    return std::optional(s.clip.image);
  });
}

void FakeClipboard::set_snapshot_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex_);
  snapshot_hook_ = std::move(hook);
}

// The hook is copied under hook_mutex_ and run before the core's lock is taken, so it may call
// into the fake, and the snapshot then reads what it changed.
Result<ClipboardContent> FakeClipboard::snapshot() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex_);
    hook = snapshot_hook_;
  }
  if (hook) hook();
  return core_.with([](State& s) -> Result<ClipboardContent> {
    s.log("clipboard.snapshot");
    s.land_due_copies();
    if (s.clip_unreadable) return fail(NO_ANSWER);
    ClipboardContent content;
    // Text or image comes first, then the other forms in order; the size limit counts them all and
    // fails instead of returning only part of the content.
    if (s.clip.kind == Kind::Text)
      content.formats.push_back(
          {TEXT_FORM, TEXT_FORM, 8, {s.clip.text.begin(), s.clip.text.end()}});
    if (s.clip.kind == Kind::Image)
      content.formats.push_back({IMAGE_FORM, IMAGE_FORM, 8, image_form(s.clip.image)});
    std::size_t total = 0;
    for (const auto& form : s.clip.forms) content.formats.push_back(form);
    for (const auto& form : content.formats) total += form.data.size();
    if (total > Clipboard::MAX_SNAPSHOT_BYTES) return fail("the clipboard holds more than 64 MiB");
    return content;
  });
}

// A text form sets the text, an image form that decodes sets the image, and anything else, a
// malformed image form included, stays an extra form; a later text or image form replaces an
// earlier one. The result counts as the program's write.
Status FakeClipboard::restore(const ClipboardContent& content) {
  return core_.with([&](State& s) -> Status {
    s.log("clipboard.restore " + std::to_string(content.formats.size()) + " forms");
    if (s.clip_write_fails) return fail("the clipboard cannot be written");
    FakeCore::Clip clip;
    for (const auto& form : content.formats) {
      if (form.name == TEXT_FORM) {
        clip.kind = Kind::Text;
        clip.text.assign(form.data.begin(), form.data.end());
      } else if (auto image = form.name == IMAGE_FORM ? image_of_form(form.data) : std::nullopt) {
        clip.kind = Kind::Image;
        clip.image = std::move(*image);
      } else {
        clip.forms.push_back(form);
      }
    }
    s.set_clip(std::move(clip), true);
    return {};
  });
}

// The call is logged before the failure check, so failed writes still appear in the call record.
Status FakeClipboard::write_text(std::string_view text, bool exclude_from_history) {
  return core_.with([&](State& s) -> Status {
    s.log(std::string("clipboard.write_text") + (exclude_from_history ? " excluded" : ""));
    if (s.clip_write_fails) return fail("the clipboard cannot be written");
    s.set_clip(FakeCore::Clip{Kind::Text, std::string(text), {}, exclude_from_history}, true);
    return {};
  });
}

Status FakeClipboard::write_image(const RgbaImage& image) {
  return core_.with([&](State& s) -> Status {
    s.log("clipboard.write_image " + std::to_string(image.width) + "x" +
          std::to_string(image.height));
    if (s.clip_write_fails) return fail("the clipboard cannot be written");
    s.set_clip(FakeCore::Clip{Kind::Image, {}, image, false}, true);
    return {};
  });
}

Status FakeClipboard::clear() {
  return core_.with([](State& s) -> Status {
    s.log("clipboard.clear");
    if (s.clip_write_fails) return fail("the clipboard cannot be written");
    s.set_clip(FakeCore::Clip{}, true);
    return {};
  });
}

Result<std::optional<SelectionText>> FakeClipboard::read_primary() {
  return core_.with([](State& s) -> Result<std::optional<SelectionText>> {
    s.log("clipboard.read_primary");
    return s.primary;
  });
}

// Another application's writes are not logged, ignore the write-failure switch, and clear
// clip_ours, so hand_over then reports nothing to hand.
void FakeClipboard::other_app_set_text(std::string_view text) {
  core_.with([&](State& s) { s.set_clip(FakeCore::Clip{Kind::Text, std::string(text)}, false); });
}

void FakeClipboard::other_app_set_image(const RgbaImage& image) {
  core_.with([&](State& s) { s.set_clip(FakeCore::Clip{Kind::Image, {}, image}, false); });
}

// Without text the kind stays Clear, so text and image reads see nothing while snapshots still
// carry the forms.
void FakeClipboard::other_app_set_forms(std::vector<ClipboardFormat> forms,
                                        std::optional<std::string> text) {
  core_.with([&](State& s) {
    FakeCore::Clip clip;
    clip.forms = std::move(forms);
    if (text) {
      clip.kind = Kind::Text;
      clip.text = std::move(*text);
    }
    s.set_clip(std::move(clip), false);
  });
}

std::vector<ClipboardFormat> FakeClipboard::current_forms() const {
  return core_.with([](const State& s) { return s.clip.forms; });
}

void FakeClipboard::other_app_select(std::string_view text, WindowId owner) {
  core_.with([&](State& s) { s.primary = SelectionText{std::string(text), owner}; });
}

void FakeClipboard::other_app_clear() {
  core_.with([](State& s) { s.set_clip(FakeCore::Clip{}, false); });
}

std::optional<std::string> FakeClipboard::current_text() {
  return core_.with([](State& s) -> std::optional<std::string> {
    s.land_due_copies();
    if (s.clip.kind != Kind::Text) return std::nullopt;
    return s.clip.text;
  });
}

std::optional<RgbaImage> FakeClipboard::current_image() const {
  return core_.with([](const State& s) -> std::optional<RgbaImage> {
    if (s.clip.kind != Kind::Image) return std::nullopt;
    return s.clip.image;
  });
}

bool FakeClipboard::excluded_from_history() const {
  return core_.with([](const State& s) { return s.clip.kind == Kind::Text && s.clip.excluded; });
}

std::vector<ClipboardWrite> FakeClipboard::writes() const {
  return core_.with([](const State& s) { return s.clip_writes; });
}

void FakeClipboard::set_write_failure(bool fail) {
  core_.with([&](State& s) { s.clip_write_fails = fail; });
}

void FakeClipboard::set_unreadable(bool unreadable) {
  core_.with([&](State& s) { s.clip_unreadable = unreadable; });
}

void FakeClipboard::set_manager(bool running) {
  core_.with([&](State& s) { s.clip_manager = running; });
}

bool FakeClipboard::handed_over() const {
  return core_.with([](const State& s) { return s.clip_handed_over; });
}

// The manager answers at once: the deadline never runs out here.
Result<bool> FakeClipboard::hand_over(std::chrono::milliseconds) {
  return core_.with([](State& s) -> Result<bool> {
    s.log("clipboard.hand_over");
    // Returns false without error when the program no longer owns the content or the content is
    // empty (Clear with no forms); only otherwise does a missing manager fail. A success holds
    // until the next set_clip.
    if (!s.clip_ours || (s.clip.kind == Kind::Clear && s.clip.forms.empty())) return false;
    if (!s.clip_manager) return fail("no clipboard manager");
    s.clip_handed_over = true;
    return true;
  });
}

}  // namespace qado::fake
