import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { openPage, setup } from "./harness.mjs";

let env;
before(async () => {
  env = await setup();
});
after(() => env?.close());

describe("start-up", () => {
  test("asks in order, renders, then listens", async () => {
    const p = await openPage(env, "index.html");
    await p.page.locator("#statusText").filter({ hasText: "شغّال" }).waitFor();
    await p.page.waitForFunction(() => window.__qadoCalls.filter((c) => c.cmd === "framework/event/listen").length === 5);
    const calls = await p.calls();
    assert.deepEqual(
      calls.map((c) => (c.cmd === "framework/event/listen" ? `listen ${c.args.event}` : c.cmd)).filter((c) => !c.startsWith("framework/window") && c !== "convert_text"),
      [
        "get_settings",
        "framework/app/version",
        "shortcut_status",
        "recent_fixes",
        "framework/autostart/is_enabled",
        "listen shortcut-status",
        "listen update-available",
        "fullscreen_paused",
        "listen fullscreen-changed",
        "listen recent-changed",
        "listen settings-changed",
      ],
    );
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});
