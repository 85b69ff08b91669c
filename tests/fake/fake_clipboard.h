#pragma once
// The clipboard service over the shared core, and the clipboard as another application sees it.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "platform/clipboard.h"

namespace qado::fake {

class FakeClipboard final : public platform::Clipboard {
 public:
  explicit FakeClipboard(FakeCore& core) : core_(core) {}

  std::uint64_t sequence_number() override;
  platform::Result<std::optional<std::string>> read_text() override;
  platform::Result<std::optional<platform::RgbaImage>> read_image() override;
  platform::Result<platform::ClipboardContent> snapshot() override;
  platform::Status restore(const platform::ClipboardContent& content) override;
  platform::Status write_text(std::string_view text, bool exclude_from_history) override;
  platform::Status write_image(const platform::RgbaImage& image) override;
  platform::Status clear() override;
  platform::Result<std::optional<platform::SelectionText>> read_primary() override;
  platform::Result<bool> hand_over(std::chrono::milliseconds deadline) override;

  void other_app_set_text(std::string_view text);
  void other_app_set_image(const platform::RgbaImage& image);
  // Only forms the fake does not model as text or image ("text/uri-list"), with a text beside them
  // when given.
  void other_app_set_forms(std::vector<platform::ClipboardFormat> forms,
                           std::optional<std::string> text = std::nullopt);
  std::vector<platform::ClipboardFormat> current_forms() const;
  // A selection made in another application's window (the primary selection).
  void other_app_select(std::string_view text, platform::WindowId owner);
  void other_app_clear();
  std::optional<std::string> current_text();  // lands copies that are due
  std::optional<platform::RgbaImage> current_image() const;
  bool excluded_from_history() const;
  std::vector<ClipboardWrite> writes() const;
  void set_write_failure(bool fail);
  void set_unreadable(bool unreadable);
  // A clipboard manager on the desktop, which a hand-over needs; whether it keeps the program's
  // content since the last write.
  void set_manager(bool running);
  bool handed_over() const;
  // Runs at the start of every snapshot, outside the fake's lock: what happens while an owner that
  // answers late is read.
  void set_snapshot_hook(std::function<void()> hook);

 private:
  FakeCore& core_;
  std::mutex hook_mutex_;
  std::function<void()> snapshot_hook_;
};

}  // namespace qado::fake
