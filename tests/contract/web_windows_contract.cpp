// The web windows: made once, shown, hidden and focused (the notice popup never takes the focus),
// events reach every page with their payload intact, and each page call gets exactly one answer.
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "contract/harness.h"

namespace qado::contract {
namespace {

using nlohmann::json;
using platform::PageCall;
using platform::PageReply;
using platform::WebWindowOptions;

// main keeps the default options; toast is undecorated, a popup, and not focused when shown, which
// is why set_focus("toast") must fail further on.
std::vector<WebWindowOptions> two_windows() {
  WebWindowOptions main;
  main.label = "main";
  main.page = "main.html";
  main.title = "qado-contract-main";
  main.size = {480, 320};
  WebWindowOptions toast;
  toast.label = "toast";
  toast.page = "toast.html";
  toast.title = "qado-contract-toast";
  toast.size = {300, 80};
  toast.decorated = false;
  toast.focus_on_show = false;
  toast.popup = true;
  return {main, toast};
}

// The program's side: "echo" answers with its arguments from another thread, "fail" refuses,
// "twice" answers twice, "drop" lets the reply go unanswered.
platform::WebHandlers program_handlers() {
  platform::WebHandlers handlers;
  handlers.scheme = [](std::string_view) { return platform::SchemeResponse{}; };
  // "drop" and any unknown command fall through without a reply. For "echo", reply is copied into
  // a detached thread, so it must stay callable after the handler has returned.
  handlers.command = [](const PageCall& call, PageReply reply) {
    if (call.command == "echo") {
      std::thread([reply, args = call.args_json] { reply(true, args); }).detach();
    } else if (call.command == "fail") {
      reply(false, "refused \"here\"");
    } else if (call.command == "twice") {
      reply(true, "1");
      // The second reply must be ignored: the test expects the answer "1".
      reply(true, "2");
    }
  };
  return handlers;
}

// ASSERT inside a void helper only leaves this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test.
void create_loaded(Harness& h) {
  const auto made = h.web_windows().create(two_windows(), h.page_handlers(program_handlers()), {});
  ASSERT_TRUE(made.ok()) << made.error();
  ASSERT_TRUE(h.pages_loaded({"main", "toast"}));
}

// Duplicate labels and a missing page handler are each refused. A refused create leaves no window
// behind, so the create that follows succeeds, and a create after that success is refused.
TEST_P(WebWindowsContract, MadeOnceWithLabelsOfTheirOwnAndAPageHandler) {
  auto& web = h().web_windows();
  auto same = two_windows();
  same[1].label = "main";
  EXPECT_FALSE(web.create(same, h().page_handlers(program_handlers()), {}).ok());
  EXPECT_FALSE(web.create(two_windows(), {}, {}).ok()) << "no page handler";
  EXPECT_FALSE(web.exists("main"));

  ASSERT_TRUE(web.create(two_windows(), h().page_handlers(program_handlers()), {}).ok());
  EXPECT_TRUE(web.exists("main"));
  EXPECT_TRUE(web.exists("toast"));
  EXPECT_FALSE(web.create(two_windows(), h().page_handlers(program_handlers()), {}).ok());
}

TEST_P(WebWindowsContract, ShownHiddenAndFocusedButThePopupNeverTakesFocus) {
  auto& web = h().web_windows();
  ASSERT_TRUE(web.create(two_windows(), h().page_handlers(program_handlers()), {}).ok());
  EXPECT_TRUE(web.show("main"));
  EXPECT_TRUE(web.set_focus("main"));
  EXPECT_TRUE(web.show("toast"));
  EXPECT_FALSE(web.set_focus("toast"));
  EXPECT_TRUE(web.hide("toast"));
  EXPECT_TRUE(web.hide("main"));
  EXPECT_TRUE(web.set_theme("main", "dark"));
  EXPECT_TRUE(web.set_theme("main", std::nullopt));
  // Only "dark" or no theme (nullopt) are accepted here; "purple" is refused.
  EXPECT_FALSE(web.set_theme("main", "purple"));
  // Both an unknown label and the empty label must be refused by every call.
  for (const char* label : {"nope", ""}) {
    EXPECT_FALSE(web.exists(label));
    EXPECT_FALSE(web.show(label));
    EXPECT_FALSE(web.hide(label));
    EXPECT_FALSE(web.set_focus(label));
    EXPECT_FALSE(web.outer_position(label).ok());
  }
}

TEST_P(WebWindowsContract, EventsReachEveryPageWithTheirPayloadIntact) {
  ASSERT_NO_FATAL_FAILURE(create_loaded(h()));
  // The payload carries "</script>", U+2028 and an Arabic letter, and the event name carries a
  // quote and a parenthesis; the checks below fail if the transport alters any of them.
  const std::string payload = R"({"text":"</script><b>x</b> \u2028 ل","n":3})";
  // From another thread: carried out on the main thread while this one waits.
  std::atomic<bool> emitted{false};
  // eventually keeps the harness's loop turning on this thread while the emitter waits for the
  // main thread. join comes only afterwards, because joining first would block the loop that emit
  // needs.
  std::thread emitter(
      [&] { emitted = h().web_windows().emit("settings-changed\"); bad(", payload).ok(); });
  EXPECT_TRUE(eventually(h(), [&] { return emitted.load(); }));
  emitter.join();
  for (const char* label : {"main", "toast"}) {
    std::vector<PageEvent> events;
    // The events are re-read on each poll, and back() is the latest event.
    ASSERT_TRUE(eventually(h(), [&] {
      events = h().page_events(label);
      return !events.empty();
    })) << label;
    EXPECT_EQ(events.back().name, "settings-changed\"); bad(") << label;
    // Compared as parsed JSON, so escaping that differs but means the same still passes.
    EXPECT_EQ(json::parse(events.back().payload_json), json::parse(payload)) << label;
  }
}

TEST_P(WebWindowsContract, EachPageCallGetsExactlyOneAnswer) {
  ASSERT_NO_FATAL_FAILURE(create_loaded(h()));
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* answer;  // JSON when ok, else the error text
  };
  // "drop" gets no reply from the handler, so the harness must produce the fixed error text.
  // "twice" answers "1" because only the first reply counts.
  const Case cases[] = {
      {"echo", R"({"text":"مرحبا \u2028 😀"})", true, R"({"text":"مرحبا \u2028 😀"})"},
      {"fail", "{}", false, "refused \"here\""},
      {"twice", "{}", true, "1"},
      {"drop", "{}", false, "the command was not answered"},
  };
  for (const char* label : {"main", "toast"}) {
    for (const auto& c : cases) {
      const auto answer = h().page_calls(label, c.command, c.args);
      // An empty result means no answer arrived; ASSERT stops before it is dereferenced.
      ASSERT_TRUE(answer.has_value()) << label << " " << c.command;
      EXPECT_EQ(answer->ok, c.ok) << label << " " << c.command;
      // An ok answer is compared as JSON; an error text must match byte for byte.
      if (c.ok) {
        EXPECT_EQ(json::parse(answer->json_or_error), json::parse(c.answer)) << c.command;
      } else {
        EXPECT_EQ(answer->json_or_error, c.answer) << c.command;
      }
    }
  }
}

}  // namespace
}  // namespace qado::contract
