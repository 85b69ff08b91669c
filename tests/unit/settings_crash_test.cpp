// A process killed in the middle of a save leaves a settings file that reads as a whole record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "settings/settings_file.h"
#include "settings_test_support.h"

namespace qado::settings {
namespace {

using testing::read_file;

// The record of save number `n`; large enough that a kill often lands inside a write.
Settings numbered_record(std::uint64_t n) {
  Settings r;
  r.total = n;
  r.first_run_done = true;
  for (int i = 0; i < 300; ++i) r.ignored_words.push_back("word" + std::to_string(n + i));
  return r;
}

using SaveUnderKill = testing::TempFolder;

TEST_F(SaveUnderKill, FileHoldsThePreviousOrTheNewRecord) {
  const auto path = dir / "settings.json";
  std::uint64_t last = 1;
  ASSERT_TRUE(save_settings(path, numbered_record(last)));
  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> pause_us(0, 3000);

  for (int round = 0; round < 300; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint64_t n = last + 1;; ++n) (void)save_settings(path, numbered_record(n));
    }
    ::usleep(static_cast<useconds_t>(pause_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const auto record = deserialize_settings(read_file(path));
    ASSERT_TRUE(record.has_value()) << "round " << round;
    ASSERT_GE(record->total, last) << "round " << round;
    ASSERT_EQ(*record, numbered_record(record->total)) << "round " << round;

    // The next save works over whatever the killed one left behind.
    last = record->total + 1;
    ASSERT_TRUE(save_settings(path, numbered_record(last)));
    ASSERT_EQ(load_settings(path), numbered_record(last));
  }
}

}  // namespace
}  // namespace qado::settings
