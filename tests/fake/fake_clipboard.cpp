#include "fake/fake_clipboard.h"

namespace qado::fake {

using namespace qado::platform;
using Kind = ClipboardWrite::Kind;
using State = FakeCore::State;

std::uint64_t FakeClipboard::sequence_number() {
  return core_.with([](State& s) {
    s.land_due_copies();
    return s.clip_sequence;
  });
}

std::optional<std::string> FakeClipboard::read_text() {
  return core_.with([](State& s) -> std::optional<std::string> {
    s.log("clipboard.read_text");
    s.land_due_copies();
    if (s.clip_unreadable || s.clip.kind != Kind::Text) return std::nullopt;
    return s.clip.text;
  });
}

std::optional<RgbaImage> FakeClipboard::read_image() {
  return core_.with([](State& s) -> std::optional<RgbaImage> {
    s.log("clipboard.read_image");
    s.land_due_copies();
    if (s.clip_unreadable || s.clip.kind != Kind::Image) return std::nullopt;
    return s.clip.image;
  });
}

bool FakeClipboard::write_text(std::string_view text, bool exclude_from_history) {
  return core_.with([&](State& s) {
    s.log(std::string("clipboard.write_text") + (exclude_from_history ? " excluded" : ""));
    if (s.clip_write_fails) return false;
    s.set_clip(FakeCore::Clip{Kind::Text, std::string(text), {}, exclude_from_history}, true);
    return true;
  });
}

bool FakeClipboard::write_image(const RgbaImage& image) {
  return core_.with([&](State& s) {
    s.log("clipboard.write_image " + std::to_string(image.width) + "x" +
          std::to_string(image.height));
    if (s.clip_write_fails) return false;
    s.set_clip(FakeCore::Clip{Kind::Image, {}, image, false}, true);
    return true;
  });
}

bool FakeClipboard::clear() {
  return core_.with([](State& s) {
    s.log("clipboard.clear");
    if (s.clip_write_fails) return false;
    s.set_clip(FakeCore::Clip{}, true);
    return true;
  });
}

void FakeClipboard::other_app_set_text(std::string_view text) {
  core_.with([&](State& s) { s.set_clip(FakeCore::Clip{Kind::Text, std::string(text)}, false); });
}

void FakeClipboard::other_app_set_image(const RgbaImage& image) {
  core_.with([&](State& s) { s.set_clip(FakeCore::Clip{Kind::Image, {}, image}, false); });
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

}  // namespace qado::fake
