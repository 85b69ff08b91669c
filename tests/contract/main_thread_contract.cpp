// The main thread: tasks from other threads run on it in order, and once its loop has ended no
// caller waits for ever and no task is kept that will never run.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "contract/harness.h"

namespace qado::contract {
namespace {

using namespace std::chrono_literals;

// Runs the work on a thread of its own while the harness's loop turns; false when it did not end
// in time (the thread is then left behind, holding only what it owns).
bool on_other_thread(Harness& harness, std::function<void()> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done, work = std::move(work)] {
    work();
    *done = true;
  }).detach();
  return eventually(
      harness, [&] { return done->load(); }, 10s);
}

TEST_P(MainThreadContract, TasksFromOtherThreadsRunOnItInOrder) {
  auto& main = h().main_thread();
  auto order = std::make_shared<std::vector<int>>();
  std::atomic<bool> posted_on_main{false};
  main.post([&, order] {
    order->push_back(1);
    posted_on_main = main.is_main_thread();
  });
  auto invoked = std::make_shared<platform::Status>(platform::fail("not run"));
  ASSERT_TRUE(on_other_thread(h(), [&main, order, invoked] {
    EXPECT_FALSE(main.is_main_thread());
    *invoked = main.invoke([&] {
      order->push_back(2);
      EXPECT_TRUE(main.is_main_thread());
    });
  }));
  EXPECT_TRUE(invoked->ok()) << invoked->error();
  EXPECT_TRUE(main.invoke([&] { order->push_back(3); }));
  EXPECT_EQ(*order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(posted_on_main);
}

TEST_P(MainThreadContract, AfterTheLoopEndsInvokeFailsAtOnceAndPostDropsItsTask) {
  auto& main = h().main_thread();
  main.end();

  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto invoked = std::make_shared<platform::Status>();
  ASSERT_TRUE(on_other_thread(h(), [&main, ran, invoked] {
    *invoked = main.invoke([ran] { *ran = true; });
  })) << "invoke waited after the loop had ended";
  EXPECT_EQ(invoked->error(), platform::MAIN_LOOP_ENDED);

  auto capture = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = capture;
  main.post([capture = std::move(capture), ran] { *ran = true; });
  EXPECT_TRUE(watched.expired()) << "a task that will never run was kept";
  h().idle();
  EXPECT_FALSE(*ran);
}

TEST_P(MainThreadContract, TasksQueuedWhenTheLoopEndsAreFreedAndTheirCallersReleased) {
  auto& main = h().main_thread();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto caller_done = std::make_shared<std::atomic<bool>>(false);
  auto invoked = std::make_shared<platform::Status>();
  std::weak_ptr<int> watched;
  std::atomic<bool> ended{false};
  // The loop is busy with this task while the others queue behind it, and ends in it.
  main.post([&, ran, caller_done, invoked] {
    auto capture = std::make_shared<int>(0);
    watched = capture;
    main.post([capture = std::move(capture), ran] { *ran = true; });
    std::thread([&main, ran, caller_done, invoked] {
      *invoked = main.invoke([ran] { *ran = true; });
      *caller_done = true;
    }).detach();
    // Gives the caller time to queue its task; it must be released whether it did or not.
    std::this_thread::sleep_for(50ms);
    main.end();
    ended = true;
  });
  ASSERT_TRUE(eventually(
      h(), [&] { return ended.load() && caller_done->load(); }, 10s))
      << "a caller still waits for a task of the ended loop";
  EXPECT_EQ(invoked->error(), platform::MAIN_LOOP_ENDED);
  EXPECT_TRUE(watched.expired()) << "a queued task outlived the loop";
  h().idle();
  EXPECT_FALSE(*ran);
}

}  // namespace
}  // namespace qado::contract
