/*
 * Unit tests for the settings record and its Store, which holds the record in memory and writes it
 * to a JSON file. They cover the defaults, copying, the clock helpers and the per-day fix counters
 * with their trimming. The Store tests run in a fresh folder from TempFolder; HandEdit and
 * FailingSave also point TMPDIR there so the log can be read back. Several tests replace
 * store.save, or damage the file or its folder, to make saves fail or stall, then check that
 * memory keeps every change while the file keeps the last save that worked.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_file.h"
#include "settings_test_support.h"

namespace qado::settings {
namespace {

using testing::TempFolder;

using qado::keymap::Direction;

TEST(SettingsRecord, Defaults) {
  const Settings s = default_settings();
  EXPECT_EQ(s.shortcut, "Ctrl+Alt+K");
  EXPECT_EQ(s.shortcut_ar, "");
  EXPECT_EQ(s.shortcut_en, "");
  EXPECT_EQ(s.shortcut_undo, "Ctrl+Alt+Z");
  EXPECT_EQ(s.shortcut_num, "Ctrl+Alt+N");
  // Every listed switch defaults to on, while first_run_done, checked next, starts off.
  for (bool on : {s.enabled, s.switch_layout, s.show_toast, s.line_fallback, s.double_shift,
                  s.layout_hints, s.auto_update, s.pause_fullscreen}) {
    EXPECT_TRUE(on);
  }
  EXPECT_FALSE(s.first_run_done);
  EXPECT_EQ(s.lang, "ar");
  EXPECT_EQ(s.theme, "dark");
  EXPECT_EQ(s.update_seen, "");
  EXPECT_EQ(s.paused_until + s.last_fix, 0);
  EXPECT_EQ(s.total + s.total_ar + s.total_en, 0u);
  EXPECT_TRUE(s.excluded_apps.empty() && s.ignored_words.empty() && s.app_layouts.empty() &&
              s.days.empty());
}

TEST(SettingsRecord, CloneIsAnEqualIndependentCopy) {
  Settings original = default_settings();
  original.excluded_apps = {"a"};
  Settings copy = clone_settings(original);
  EXPECT_EQ(copy, original);
  // Changing the copy's vector element and adding a day to its map must leave the original
  // untouched, so the copy's containers are its own and not shared.
  copy.excluded_apps[0] = "b";
  copy.days["2024-01-01"] = 1;
  EXPECT_EQ(original.excluded_apps[0], "a");
  EXPECT_TRUE(original.days.empty());
}

TEST(SettingsRecord, UnixSecondsRoundTowardsThePast) {
  using namespace std::chrono;
  // Rounding is toward the past, not toward zero: 999 ms gives 0, and -1 ms gives -1 where
  // truncation would give 0.
  EXPECT_EQ(unix_secs(system_clock::time_point(milliseconds(999))), 0);
  EXPECT_EQ(unix_secs(system_clock::time_point(milliseconds(-1))), -1);
  EXPECT_EQ(unix_secs(system_clock::time_point(seconds(1'717'000'000) + milliseconds(500))),
            1'717'000'000);
  // now_secs is read after the reference reading, so it may not be smaller; the five seconds allow
  // for a slow machine between the two calls.
  const auto before = unix_secs(system_clock::now());
  const auto now = now_secs();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
}

// Builds a sortable day key from n: month 1 + n / 28 and day 1 + n % 28, both zero-padded, so n =
// 61 gives month 3, day 6; for the n these tests use (0 to 75), the texts sort in the same order
// as n.
std::string day(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-%02d-%02d", 1 + n / 28, 1 + n % 28);
  return text;
}

TEST(CountFix, RaisesTheCountersOfItsDirection) {
  Settings s;
  // Two fixes with a direction and one without: total counts all three, each direction counter
  // only its own, and days counts 2 for the first key and 1 for the second.
  count_fix(s, std::optional{Direction::Arabic}, "2024-05-01");
  count_fix(s, std::optional{Direction::English}, "2024-05-01");
  // Read before the third fix, so the last_fix that fix writes cannot be smaller.
  const auto before = now_secs();
  count_fix(s, std::optional<Direction>{}, "2024-05-02");
  EXPECT_EQ(s.total, 3u);
  EXPECT_EQ(s.total_ar, 1u);
  EXPECT_EQ(s.total_en, 1u);
  EXPECT_GE(s.last_fix, before);
  EXPECT_EQ(s.days, (std::map<std::string, std::uint64_t>{{"2024-05-01", 2}, {"2024-05-02", 1}}));
}

TEST(CountFix, KeepsTheSixtyNewestDays) {
  Settings s;
  // Fills day(1) through day(60); the map orders its keys as text, so begin() is the oldest kept
  // day.
  for (int n = 0; n < 60; ++n) s.days[day(n + 1)] = 1;
  // A newer 61st day makes one too many, and trimming drops the oldest, day(1), leaving day(2)
  // first.
  count_fix(s, std::optional{Direction::Arabic}, day(61));
  EXPECT_EQ(s.days.size(), DAYS_KEPT);
  EXPECT_EQ(s.days.begin()->first, day(2));
  EXPECT_EQ(s.days.count(day(61)), 1u);
}

TEST(CountFix, DayBeforeAllKeptDaysLeavesDaysUnchanged) {
  Settings s;
  for (int n = 0; n < 60; ++n) s.days[day(n + 1)] = 1;
  // day(0) is older than all sixty kept days, so once added it is the one trimmed again: the map
  // comes out as it was, while total and last_fix still count the fix.
  const auto days = s.days;
  count_fix(s, std::optional<Direction>{}, day(0));
  EXPECT_EQ(s.days, days);
  EXPECT_EQ(s.total, 1u);
  EXPECT_GT(s.last_fix, 0);
}

TEST(CountFix, TrimsALoadedSurplusToTheNewestSixty) {
  Settings s;
  for (int n = 0; n < 75; ++n) s.days[day(n)] = 1;
  // Counting a day already present adds no key, yet the surplus still goes: the 15 oldest, day(0)
  // to day(14), are dropped and day(74) rises to 2.
  count_fix(s, std::optional{Direction::English}, day(74));
  EXPECT_EQ(s.days.size(), DAYS_KEPT);
  EXPECT_EQ(s.days.begin()->first, day(15));
  EXPECT_EQ(s.days[day(74)], 2u);
}

using StoreTest = TempFolder;

TEST_F(StoreTest, UpdateSavesAndReturnsTheChangedCopy) {
  Store store(dir / "settings.json", default_settings());
  const Settings before = current_settings(store);
  const Settings after = update_settings(store, [](Settings& s) { s.lang = "en"; });
  EXPECT_EQ(after.lang, "en");
  EXPECT_EQ(before.lang, "ar");
  EXPECT_EQ(current_settings(store), after);
  EXPECT_EQ(testing::read_file(store.path), serialize_settings_pretty(after));
}

TEST_F(StoreTest, FailedSaveKeepsTheChangeInMemory) {
  Store store(dir / "settings.json", default_settings());
  update_settings(store, [](Settings& s) { s.theme = "light"; });
  // A folder at the temporary file's path makes the next save fail, because the new text cannot be
  // written there.
  std::filesystem::create_directory(temp_json_path(store.path));
  const Settings after = update_settings(store, [](Settings& s) { s.total = 9; });
  EXPECT_EQ(after.total, 9u);
  EXPECT_EQ(current_settings(store).total, 9u);
  // The file still holds the first save, the one that worked: theme light, total 0.
  EXPECT_EQ(load_settings(store.path).total, 0u);
  EXPECT_EQ(load_settings(store.path).theme, "light");
}

TEST_F(StoreTest, ConcurrentUpdatesLoseNoChange) {
  Store store(dir / "settings.json", default_settings());
  constexpr int ROUNDS = 200;
  // Each thread raises only its own counter, 200 times; an update lost to a race would leave a
  // counter below ROUNDS.
  std::thread arabic([&] {
    for (int i = 0; i < ROUNDS; ++i) update_settings(store, [](Settings& s) { ++s.total_ar; });
  });
  std::thread english([&] {
    for (int i = 0; i < ROUNDS; ++i) update_settings(store, [](Settings& s) { ++s.total_en; });
  });
  arabic.join();
  english.join();
  const Settings final = current_settings(store);
  EXPECT_EQ(final.total_ar, static_cast<std::uint64_t>(ROUNDS));
  EXPECT_EQ(final.total_en, static_cast<std::uint64_t>(ROUNDS));
  // The file equals the final record, so the last save written was the last change and not an
  // older one.
  EXPECT_EQ(deserialize_settings(testing::read_file(store.path)), final);
}

// A save held on the disk (fsync on a busy machine) holds no reader: a shortcut's admission reads
// the record while the fix before it counts itself. The change is seen before it is on disk, and
// a second change waits for the first one's save, so the file gets them in order.
TEST_F(StoreTest, AReaderDoesNotWaitForASave) {
  Store store(dir / "settings.json", default_settings());
  std::mutex mutex;
  std::condition_variable changed;
  bool saving = false, read_during_save = false, save_saw_the_read = false;
  std::vector<std::uint64_t> saved_totals;
  // Replaces the store's save: it records each total in call order and, for total 1, signals that
  // the save has begun, then waits for the main thread's read before saving.
  store.save = [&](const std::filesystem::path& path, const Settings& record) {
    std::unique_lock lock(mutex);
    saved_totals.push_back(record.total);
    if (record.total == 1) {
      saving = true;
      changed.notify_all();
      // Bounded so that a reader kept out (the fault) fails the test instead of hanging it.
      save_saw_the_read =
          changed.wait_for(lock, std::chrono::seconds(10), [&] { return read_during_save; });
    }
    // The test's mutex is let go before the real save, so that the main thread can take it to
    // report its read.
    lock.unlock();
    return save_settings(path, record);
  };
  std::thread first([&] { update_settings(store, [](Settings& s) { s.total = 1; }); });
  {
    std::unique_lock lock(mutex);
    // Waits until the first update is inside its save and held there.
    changed.wait(lock, [&] { return saving; });
  }
  // The second update starts while the first save is held, and must not save before the first one
  // does.
  std::thread second([&] { update_settings(store, [](Settings& s) { s.total = 2; }); });
  // Read while the first save is held; since the first change is seen before it is on disk, the
  // value is at least 1.
  const std::uint64_t seen = current_settings(store).total;
  {
    std::lock_guard lock(mutex);
    // Set under the mutex so that the save's wait_for predicate sees it.
    read_during_save = true;
  }
  changed.notify_all();
  first.join();
  second.join();
  EXPECT_TRUE(save_saw_the_read);
  EXPECT_GE(seen, 1u);
  // The saves came as 1 and then 2, so the second change did not overtake the first on disk.
  EXPECT_EQ(saved_totals, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(load_settings(store.path).total, 2u);
}

// A hand edit of the file while the program runs, and the saves that follow it.
class HandEdit : public testing::TempFolderAsTmpdir {
 protected:
  // Writes a file with theme light, loads it with its stamp and builds the store from both, so the
  // store starts from the file as it is on disk; the outlet collects every record that is read
  // back from the file.
  void SetUp() override {
    TempFolderAsTmpdir::SetUp();
    Settings initial;
    initial.theme = "light";
    ASSERT_TRUE(save_settings(dir / "settings.json", initial));
    LoadedSettings loaded = load_settings_file(dir / "settings.json");
    store.emplace(dir / "settings.json", loaded.record, loaded.stamp);
    set_reread_outlet(*store, [this](const Settings& record) { reread.push_back(record); });
  }

  // As an editor saves: a new file renamed over the old one.
  void edit(const std::string& text) {
    // The new text goes to a separate file that is then renamed over settings.json, so the edit is
    // a new file in the old one's place.
    testing::write_file(dir / "edited", text);
    std::filesystem::rename(dir / "edited", dir / "settings.json");
  }

  std::string log_text() const { return testing::read_file(dir / "qado.log"); }

  std::optional<Store> store;
  std::vector<Settings> reread;
};

TEST_F(HandEdit, AReadableEditBecomesTheRecordAndTheChangeIsAppliedToIt) {
  Settings edited = current_settings(*store);
  edited.ignored_words = {"qado"};
  edit(serialize_settings_pretty(edited));

  // The store reads the edited file before it applies the change, so the count lands on the edited
  // record.
  const Settings after = update_settings(*store, [](Settings& s) { ++s.total; });
  Settings expected = edited;
  expected.total = 1;
  EXPECT_EQ(after, expected);
  EXPECT_EQ(load_settings(store->path), expected);
  // The outlet gets the edited record once, with the change already applied to it.
  EXPECT_EQ(reread, std::vector<Settings>{expected});
  EXPECT_FALSE(std::filesystem::exists(damaged_copy_path(store->path)));

  // The program's own save is no hand edit: the next save reads nothing again.
  update_settings(*store, [](Settings& s) { ++s.total; });
  // Still one: the file written by the store's own save is not read back as an edit.
  EXPECT_EQ(reread.size(), 1u);
  EXPECT_EQ(load_settings(store->path).total, 2u);
}

TEST_F(HandEdit, AnEditInPlaceIsSeenToo) {
  std::string text = testing::read_file(store->path);
  // Swaps ar for en and adds two spaces, which makes the text two bytes longer.
  text.replace(text.find("\"lang\": \"ar\""), 12, "\"lang\": \"en\"  ");
  // Opened for both reading and writing, the stream neither truncates nor replaces the file: the
  // same file is overwritten in place, and because the new text is longer, it covers every old
  // byte.
  std::ofstream(store->path, std::ios::binary | std::ios::in | std::ios::out) << text;

  // The update sets only theme, so lang en in its result can come only from the edit.
  EXPECT_EQ(update_settings(*store, [](Settings& s) { s.theme = "dark"; }).lang, "en");
  EXPECT_EQ(load_settings(store->path).lang, "en");
}

TEST_F(HandEdit, AnUnreadableEditIsKeptAndLoggedAndTheRecordSaved) {
  const std::string broken = R"({"theme": "sepia",)";
  edit(broken);

  const Settings after = update_settings(*store, [](Settings& s) { ++s.total; });
  // The broken edit is not taken: the in-memory record, with theme light, receives the change.
  EXPECT_EQ(after.theme, "light");
  EXPECT_EQ(after.total, 1u);
  // The unreadable text is kept byte for byte at damaged_copy_path, and the file itself is written
  // again from memory.
  EXPECT_EQ(testing::read_file(damaged_copy_path(store->path)), broken);
  EXPECT_EQ(load_settings(store->path), after);
  // Nothing readable came from the file, so the outlet is not called.
  EXPECT_TRUE(reread.empty());
  EXPECT_NE(log_text().find("settings.json is unreadable, kept as settings.json.bad\n"),
            std::string::npos)
      << log_text();
}

TEST_F(HandEdit, ARemovedFileIsWrittenAgain) {
  // A missing file is not an edit: the next save writes the in-memory record again.
  std::filesystem::remove(store->path);
  const Settings after = update_settings(*store, [](Settings& s) { ++s.total; });
  EXPECT_EQ(load_settings(store->path), after);
  EXPECT_EQ(after.theme, "light");
  EXPECT_TRUE(reread.empty());
}

// Saves that fail while the program runs: the change stays in memory, the log says why once per
// kind of failure, no temporary file stays behind, and the first save that works again says so.
class FailingSave : public testing::TempFolderAsTmpdir {
 protected:
  void SetUp() override {
    TempFolderAsTmpdir::SetUp();
    // The file lives in its own subfolder so that a test can replace the whole folder with a plain
    // file.
    std::filesystem::create_directory(folder());
    store.emplace(folder() / "settings.json", default_settings());
  }

  std::filesystem::path folder() const { return dir / "data"; }
  // The log's messages, without their times.
  std::vector<std::string> logged() const {
    std::vector<std::string> messages;
    std::istringstream in(testing::read_file(dir / "qado.log"));
    // Drops each line's first 13 characters, which hold the time.
    for (std::string line; std::getline(in, line);) messages.push_back(line.substr(13));
    return messages;
  }
  void count() {
    update_settings(*store, [](Settings& s) { ++s.total; });
  }

  std::optional<Store> store;
};

TEST_F(FailingSave, EachFailureIsLoggedOnceAndTheRecoveryToo) {
  const auto path = store->path;
  const auto temp = temp_json_path(path);
  count();
  EXPECT_EQ(logged(), std::vector<std::string>{});

  // A folder in the file's place (a folder that is not empty cannot be replaced, even by root).
  std::filesystem::remove(path);
  // A folder with a child cannot be replaced by the rename, so every save now fails with EISDIR.
  std::filesystem::create_directories(path / "inside");
  // Two failing saves of one kind give one log line and leave no temporary file.
  count();
  count();
  EXPECT_FALSE(std::filesystem::exists(temp));
  const std::string replace_failure =
      "settings not saved: cannot replace " + path.string() + ": " + std::strerror(EISDIR);
  EXPECT_EQ(logged(), std::vector<std::string>{replace_failure});

  // Then the whole data folder replaced by a file: another failure, logged once.
  std::filesystem::remove_all(folder());
  // With a file where the data folder was, the temporary file cannot even be opened: ENOTDIR, a
  // failure of another kind, which is logged once more.
  testing::write_file(folder(), "not a folder");
  count();
  count();
  const std::string open_failure =
      "settings not saved: cannot open " + temp.string() + ": " + std::strerror(ENOTDIR);
  EXPECT_EQ(logged(), (std::vector<std::string>{replace_failure, open_failure}));
  EXPECT_EQ(current_settings(*store).total, 5u);

  // Back to a folder: the next save writes every change made meanwhile and says so, once.
  std::filesystem::remove(folder());
  std::filesystem::create_directory(folder());
  // The first of these saves works and logs the recovery; the second adds nothing to the log.
  count();
  count();
  EXPECT_EQ(logged(),
            (std::vector<std::string>{replace_failure, open_failure, "settings saved again"}));
  // The file holds all seven counts, including those made while saves failed.
  EXPECT_EQ(load_settings(path).total, 7u);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(FailingSave, TheSameFailureAfterARecoveryIsLoggedAgain) {
  std::vector<platform::Status> outcomes = {platform::fail("the disk is full"), platform::Status(),
                                            platform::fail("the disk is full")};
  std::size_t next = 0;
  // Each save takes the next outcome in turn: fail, succeed, fail.
  store->save = [&](const std::filesystem::path&, const Settings&) { return outcomes.at(next++); };
  count();
  count();
  count();
  // The recovery ends the failure, so the same failure after it counts as new and is logged again.
  EXPECT_EQ(logged(), (std::vector<std::string>{"settings not saved: the disk is full",
                                                "settings saved again",
                                                "settings not saved: the disk is full"}));
}

}  // namespace
}  // namespace qado::settings
