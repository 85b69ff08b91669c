import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {openPage, setup, started, waitCalls, waitText} from './harness.mjs';

let env;
before(async () => {
  env = await setup();
});
after(() => env?.close());

const NOW = Date.UTC(2025, 4, 14, 9, 41, 0);  // Wednesday, 09:41 UTC
const NOW_S = NOW / 1000;
const text = (p, selector) => p.page.locator(selector).textContent();
// Run in the page: the document as WebKitGTK reports it when its window is hidden or shown.
function setDocumentHidden(hidden) {
  Object.defineProperty(document, 'hidden', {value: hidden, configurable: true});
  Object.defineProperty(
      document, 'visibilityState', {value: hidden ? 'hidden' : 'visible', configurable: true});
  document.dispatchEvent(new Event('visibilitychange'));
}

async function open(options = {}) {
  const p = await openPage(env, 'index.html', options);
  await started(p);
  return p;
}

describe('start-up', () => {
  test('asks in order, renders, then listens', async () => {
    const p = await open();
    await waitCalls(p, 'fullscreen_paused');
    const calls = await p.calls();
    const order =
        calls.map((c) => (c.cmd === 'framework/event/listen' ? `listen ${c.args.event}` : c.cmd))
            .filter((c) => c !== 'framework/window/set_theme' && c !== 'convert_text');
    assert.deepEqual(order, [
      'get_settings',
      'framework/app/version',
      'shortcut_status',
      'recent_fixes',
      'framework/autostart/is_enabled',
      'listen shortcut-status',
      'listen update-available',
      'fullscreen_paused',
      'listen fullscreen-changed',
      'listen recent-changed',
      'listen settings-changed',
    ]);
    assert.equal(await text(p, '#statusText'), 'شغّال');
    assert.equal(await text(p, '#ver'), 'v1.2.5');
    assert.equal(await text(p, '#aboutVer'), 'الإصدار 1.2.5');
    assert.equal(await p.page.getAttribute('html', 'dir'), 'rtl');
    assert.equal(await p.page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual(
        await p.page.locator('#heroKeys .cap').allTextContents(),
        ['Shift', 'Shift'],
    );
    assert.equal(await text(p, '#heroAlt'), 'أو Ctrl+Alt+K');
    assert.equal(await text(p, '#step2b'), 'Shift ×2');
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('a failed first answer leaves the page without texts and listeners', async () => {
    const p = await openPage(env, 'index.html', {
      replies: {
        recent_fixes: () => {
          throw 'boom';
        }
      }
    });
    await waitCalls(p, 'recent_fixes');
    await p.page.waitForTimeout(
        300);  // nothing is expected to follow; give it the chance to go wrong
    const cmds = await p.commands();
    assert.ok(!cmds.includes('framework/event/listen'));
    assert.ok(!cmds.includes('framework/autostart/is_enabled'));
    assert.equal(await text(p, '#statusText'), '');
    assert.equal(await text(p, '[data-i=navHome]'), '');
    await p.close();
  });

  test(
      'without double Shift the main shortcut is the hero\'s and the about page\'s trigger',
      async () => {
        const p = await open({settings: {double_shift: false, shortcut: 'Ctrl+Shift+Space'}});
        assert.deepEqual(
            await p.page.locator('#heroKeys .cap').allTextContents(), ['Ctrl', 'Shift', 'Space']);
        assert.equal(await p.page.locator('#heroAlt').isHidden(), true);
        assert.equal(await text(p, '#step2b'), 'Ctrl+Shift+Space');
        await p.close();
      });
});

  test('the fonts fetched ahead are staged faces of the page\'s own font list', async () => {
    const p = await open();
    const faces = await p.page.evaluate(async () => {
      const links = [...document.querySelectorAll('link[rel="preload"][as="font"]')];
      const sheet = await (await fetch([...document.styleSheets]
                                           .flatMap((s) => [...s.cssRules])
                                           .find((r) => r instanceof CSSImportRule)
                                           .href)).text();
      return Promise.all(links.map(async (link) => {
        const answer = await fetch(link.href);
        return {
          name: new URL(link.href).pathname.split('/').pop(),
          type: answer.headers.get('content-type'),
          inSheet: sheet.includes(new URL(link.href).pathname.split('/').pop()),
        };
      }));
    });
    assert.equal(faces.length, 2);
    for (const face of faces) {
      assert.match(face.name, /^(figtree-latin|readex-pro-arabic)-wght-normal-[\w-]{8}\.woff2$/);
      assert.deepEqual({type: face.type, inSheet: face.inSheet}, {type: 'font/woff2', inSheet: true});
    }
    assert.deepEqual(p.errors, []);
    await p.close();
  });

describe('status display', () => {
  const cases = [
    {
      name: 'active',
      settings: {},
      pill: 'Active',
      dot: 'dot on',
      flag: 'Shortcuts are active in every app',
      resume: false
    },
    {
      name: 'paused a second ago ended',
      settings: {paused_until: NOW_S - 1},
      pill: 'Active',
      dot: 'dot on',
      flag: 'Shortcuts are active in every app',
      resume: false
    },
    {
      name: 'paused',
      settings: {paused_until: NOW_S + 900},
      pill: 'Paused until 9:56',
      dot: 'dot',
      flag: 'Qado is paused',
      resume: true
    },
    {
      name: 'off',
      settings: {enabled: false},
      status: {smart: false, ar: true, en: true, undo: false, num: true},
      pill: 'Off',
      dot: 'dot',
      flag: 'Qado is paused',
      resume: true,
      noErr: true
    },
    {
      name: 'taken',
      settings: {},
      status: {smart: false, ar: true, en: true, undo: true, num: true},
      pill: 'Shortcut taken',
      dot: 'dot warn',
      flag: 'Another app holds the shortcut. Change it in Shortcuts',
      resume: false
    },
    {
      name: 'taken while paused',
      settings: {paused_until: NOW_S + 60},
      status: {smart: false, ar: true, en: true, undo: true, num: true},
      pill: 'Paused until 9:42',
      dot: 'dot',
      flag: 'Qado is paused',
      resume: true
    },
    {
      name: 'full screen',
      settings: {},
      fullscreen: true,
      pill: 'Paused: full screen',
      dot: 'dot',
      flag: 'Qado is paused',
      resume: true
    },
    {
      name: 'full screen not pausing',
      settings: {pause_fullscreen: false},
      fullscreen: true,
      pill: 'Active',
      dot: 'dot on',
      flag: 'Shortcuts are active in every app',
      resume: false
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const p = await open({
        settings: {lang: 'en', ...c.settings},
        status: c.status,
        fullscreen: c.fullscreen,
        clock: NOW
      });
      await waitText(p.page, '#statusText', c.pill);
      assert.equal(await p.page.getAttribute('#statusDot', 'class'), c.dot);
      assert.equal(await p.page.getAttribute('#heroDot', 'class'), c.dot);
      assert.equal(await text(p, '#heroFlagText'), c.flag);
      assert.equal(await p.page.$eval('[data-pause="0"]', (b) => b.hidden), !c.resume);
      if (c.noErr)
        assert.deepEqual(
            await p.page.locator('#scList .err').allTextContents(), ['', '', '', '', '']);
      await p.close();
    });
  }

  test('events redraw the status and the rows', async () => {
    const p = await open({settings: {lang: 'en'}});
    await p.fire('fullscreen-changed', true);
    await waitText(p.page, '#statusText', 'Paused: full screen');
    await p.fire('fullscreen-changed', false);
    await p.fire('shortcut-status', {smart: true, ar: true, en: true, undo: false, num: true});
    await waitText(
        p.page, '[data-kind="undo"] .err',
        'Another app already uses this shortcut. Try a different one.');
    assert.equal(await text(p, '#statusText'), 'Active');
    await p.fire(
        'settings-changed',
        {...(await p.page.evaluate(() => window.__qadoFake.settings)), enabled: false, lang: 'en'});
    await waitText(p.page, '#statusText', 'Off');
    assert.equal(await text(p, '[data-kind="undo"] .err'), '');
    await p.close();
  });

  test('a pause that ends shows within the 30 s refresh', async () => {
    const p = await open({settings: {lang: 'en', paused_until: NOW_S + 20}, clock: NOW});
    await waitText(p.page, '#statusText', 'Paused until 9:41');
    await p.page.clock.fastForward(30000);
    await waitText(p.page, '#statusText', 'Active');
    await p.close();
  });

  test('a hidden window is not refreshed, and is brought up to date when shown', async () => {
    const p = await open({settings: {lang: 'en', paused_until: NOW_S + 20}, clock: NOW});
    await waitText(p.page, '#statusText', 'Paused until 9:41');
    const setHidden = (hidden) => p.page.evaluate(setDocumentHidden, hidden);
    await setHidden(true);
    await p.page.clock.fastForward(60000);
    assert.equal(await text(p, '#statusText'), 'Paused until 9:41');
    await setHidden(false);
    await waitText(p.page, '#statusText', 'Active');
    await p.close();
  });

  // A clock formatter holds native memory the page's collector does not count, so the web
  // process grows with every one made: showings and fixes must not each make another.
  test('showings and fixes in both languages make no clock formatter per render', async () => {
    const p = await open({settings: {lang: 'en', last_fix: NOW_S - 60}, clock: NOW});
    const clock = await text(p, '#aLastSub');
    assert.match(clock, /9:40/);
    await p.page.evaluate(() => {
      window.__formatsMade = 0;
      Intl.DateTimeFormat = new Proxy(Intl.DateTimeFormat, {
        construct(target, args, newTarget) {
          window.__formatsMade += 1;
          return Reflect.construct(target, args, newTarget);
        },
      });
    });
    const settings = await p.page.evaluate(() => window.__qadoFake.settings);
    for (let i = 0; i < 20; i++) {
      await p.page.evaluate(setDocumentHidden, false);
      await p.page.evaluate(setDocumentHidden, true);
      await p.fire('settings-changed', {...settings, lang: i % 2 ? 'en' : 'ar', total: i});
    }
    const made = await p.page.evaluate(() => window.__formatsMade);
    // At most one for the language not yet shown.
    assert.ok(made <= 1, `${made} clock formatters made`);
    assert.equal(await text(p, '#aLastSub'), clock);
    await p.close();
  });

  // Nodes dropped at each showing stay in the web process until a collection, which a quiet page
  // seldom has: a showing moves the times on in the rows already built.
  test('a showing updates the recent times and the chart in place', async () => {
    const recent = [
      {before: 'hgsghl', after: 'السلام', at: NOW_S - 30, kind: 'ar'},
      {before: 'اثممخ', after: 'hello', at: NOW_S - 3600, kind: 'en'},
    ];
    const p =
        await open({settings: {lang: 'en', days: {'2025-05-14': 2}, total: 2}, recent, clock: NOW});
    await waitText(p.page, '#recent .fix-time', 'Just now');
    const setHidden = (hidden) => p.page.evaluate(setDocumentHidden, hidden);
    await p.page.evaluate(() => {
      window.__before = [...document.querySelectorAll('#recent .fix, #chart .col')];
    });
    await setHidden(true);
    await p.page.clock.fastForward(5 * 60000);
    await setHidden(false);
    assert.deepEqual(
        await p.page.locator('#recent .fix-time').allTextContents(), ['5 min ago', '1 h ago']);
    assert.equal(
        await p.page.evaluate(() => {
          const now = [...document.querySelectorAll('#recent .fix, #chart .col')];
          return now.length === window.__before.length &&
              now.every((node, i) => node === window.__before[i]);
        }),
        true);
    // New content is still drawn: another fix rebuilds the rows.
    await p.fire(
        'recent-changed', [{before: 'ugd;l', after: 'عليكم', at: NOW_S, kind: 'ar'}, ...recent]);
    assert.deepEqual(
        await p.page.locator('#recent .fix-after').allTextContents(), ['عليكم', 'السلام', 'hello']);
    await p.close();
  });
});

describe('statistics', () => {
  const day = (back) => new Date(NOW - back * 86400000).toISOString().slice(0, 10);

  test('today, this week, all time, the chart', async () => {
    const days = {[day(0)]: 4, [day(3)]: 2, [day(6)]: 1, [day(7)]: 8, [day(13)]: 1, [day(14)]: 50};
    const p = await open(
        {settings: {lang: 'en', days, total: 99, total_ar: 60, total_en: 39}, clock: NOW});
    assert.equal(await text(p, '#sToday'), '4');
    assert.equal(await text(p, '#sWeek'), '7');
    assert.equal(await text(p, '#sTotal'), '99');
    assert.equal(await text(p, '#aAr'), '60');
    assert.equal(await text(p, '#aEn'), '39');
    assert.equal(await text(p, '#chartSum'), '16 fixes');
    const cols = await p.page.$$eval(
        '#chart .col',
        (cs) => cs.map(
            (c) =>
                [c.querySelector('.cnt').textContent, c.querySelector('.bar').style.height,
                 c.querySelector('.bar').className, c.querySelector('.wd').textContent]),
    );
    assert.equal(cols.length, 14);
    assert.deepEqual(cols[0], ['1', '13%', 'bar nz', 'Thu']);  // 13 days back
    assert.deepEqual(cols[6], ['8', '100%', 'bar nz', 'Wed']);
    assert.deepEqual(cols[7], ['1', '13%', 'bar nz', 'Thu']);
    assert.deepEqual(cols[1], ['', '0%', 'bar', 'Fri']);
    assert.deepEqual(cols[13], ['4', '50%', 'bar nz today', 'Wed']);

    // A change takes the columns already built (WebKit keeps every animated bar a page was given).
    await p.page.evaluate(() => {
      window.__columns = [...document.querySelectorAll('#chart .col')];
    });
    const settings = await p.page.evaluate(() => window.__qadoFake.settings);
    await p.fire('settings-changed', {...settings, days: {[day(0)]: 5, [day(1)]: 10}, total: 105});
    await waitText(p.page, '#chartSum', '15 fixes');
    const changed = await p.page.$$eval('#chart .col', (cs) => cs.map((c) => [
      c.querySelector('.cnt').textContent, c.querySelector('.bar').style.height,
      c.querySelector('.bar').className, c === window.__columns[cs.indexOf(c)]
    ]));
    assert.deepEqual(changed[0], ['', '0%', 'bar', true]);
    assert.deepEqual(changed[6], ['', '0%', 'bar', true]);
    assert.deepEqual(changed[12], ['10', '100%', 'bar nz', true]);
    assert.deepEqual(changed[13], ['5', '50%', 'bar nz today', true]);
    await p.close();
  });

  test('no fixes: minimal bars, no counts, the sum 0, never', async () => {
    const p = await open({settings: {}, clock: NOW});
    assert.equal(await text(p, '#chartSum'), '0 تصحيح');
    const cols = await p.page.$$eval(
        '#chart .col',
        (cs) => cs.map(
            (c) => c.querySelector('.cnt').textContent + c.querySelector('.bar').style.height));
    assert.deepEqual(cols, Array(14).fill('0%'));
    await p.page.click('[data-page="activity"]');
    const h = await p.page.$eval('#chart .bar', (b) => b.offsetHeight);
    assert.ok(h >= 4, `bar height ${h}`);
    assert.equal(await text(p, '#aLast'), 'ولا مرة');
    assert.equal(await text(p, '#aLastSub'), '');
    await p.close();
  });

  const ages = [
    [59, 'Just now'],
    [60, '1 min ago'],
    [3599, '59 min ago'],
    [3600, '1 h ago'],
    [86399, '23 h ago'],
    [86400, '1 d ago'],
    [-300, 'Just now'],
  ];
  test('relative and clock times in both languages', async () => {
    for (const [age, expected] of ages) {
      const p = await open({settings: {lang: 'en', last_fix: NOW_S - age}, fixedClock: NOW});
      assert.equal(await text(p, '#aLast'), expected, `age ${age}`);
      await p.close();
    }
    const at = NOW_S - 2 * 3600;
    for (const [lang, locale, ago] of [
             ['en', 'en-GB', '2 h ago'], ['ar', 'ar-SA-u-nu-latn', 'قبل 2 س']]) {
      const p = await open({settings: {lang, last_fix: at}, fixedClock: NOW});
      const clock =
          new Intl.DateTimeFormat(locale, {hour: 'numeric', minute: '2-digit', timeZone: 'UTC'})
              .format(new Date(at * 1000));
      assert.equal(await text(p, '#aLastSub'), clock);
      assert.match(clock, /7:41/);
      assert.equal(await text(p, '#aLast'), ago);
      await p.close();
    }
  });
});

describe('shortcut capture', () => {
  async function capture(p, kind) {
    await p.page.click('[data-page="shortcuts"]');
    await p.page.click(`[data-kind="${kind}"] .sc-change`);
    await waitText(p.page, `[data-kind="${kind}"] .sc-keys`, 'Press a shortcut…');
  }

  const combos = [
    ['Control+Shift+KeyK', 'Ctrl+Shift+K'],
    ['Alt+Control+Digit1', 'Ctrl+Alt+1'],
    ['Meta+Control+KeyK', 'Ctrl+K'],
    ['Control+Alt+F12', 'Ctrl+Alt+F12'],
    ['Alt+Slash', 'Alt+/'],
    ['Control+BracketLeft', 'Ctrl+['],
    ['Control+Space', 'Ctrl+Space'],
    ['Alt+PageDown', 'Alt+PageDown'],
  ];
  test('combinations by physical key', async () => {
    const p = await open({settings: {lang: 'en'}});
    for (const [keys, combo] of combos) {
      await p.clearCalls();
      await capture(p, 'ar');
      assert.deepEqual(await waitCalls(p, 'suspend_shortcuts'), [{suspend: true}]);
      await p.page.keyboard.press(keys);
      assert.deepEqual(await waitCalls(p, 'set_shortcut'), [{kind: 'ar', combo}], keys);
      await waitCalls(p, 'shortcut_status');
      await waitText(p.page, '[data-kind="ar"] .sc-keys', combo.split('+').join(''));
    }
    await p.close();
  });

  test(
      'modifiers alone, unnamed keys and a missing Ctrl or Alt keep listening; Escape ends',
      async () => {
        const p = await open({settings: {lang: 'en'}});
        await capture(p, 'en');
        for (const keys
                 of ['Shift', 'Control', 'Control+Enter', 'Control+ArrowUp', 'Control+Numpad1',
                     'Control+Tab']) {
          await p.page.keyboard.press(keys);
        }
        await p.page.keyboard.press('Shift+KeyK');
        await waitText(p.page, '[data-kind="en"] .err', 'It needs Ctrl or Alt.');
        assert.equal(await text(p, '[data-kind="en"] .sc-keys'), 'Press a shortcut…');
        await p.page.click(
            '[data-kind="smart"] .sc-change');  // a second Change while capturing does nothing
        assert.equal(await text(p, '[data-kind="smart"] .sc-keys'), 'CtrlAltK');
        await p.page.keyboard.press('Escape');
        assert.deepEqual(
            await waitCalls(p, 'suspend_shortcuts', 2), [{suspend: true}, {suspend: false}]);
        await waitText(p.page, '[data-kind="en"] .sc-keys', 'Not set');
        assert.ok(!(await p.commands()).includes('set_shortcut'));
        await p.close();
      });

  for (const [error, line] of [
           ['duplicate', 'Qado already uses this shortcut for another action.'],
           ['taken', 'Another app already uses this shortcut. Try a different one.'],
           ['invalid', 'Another app already uses this shortcut. Try a different one.'],
           ['required', 'Another app already uses this shortcut. Try a different one.'],
  ]) {
    test(`a refused combination (${error}) is shown on its row`, async () => {
      const source = `() => { throw ${JSON.stringify(error)}; }`;
      const p = await open(
          {settings: {lang: 'en'}, replies: {set_shortcut: new Function(`return ${source}`)()}});
      await capture(p, 'undo');
      await p.page.keyboard.press('Control+Alt+KeyU');
      await waitText(p.page, '[data-kind="undo"] .err', line);
      assert.deepEqual(
          await waitCalls(p, 'suspend_shortcuts', 2), [{suspend: true}, {suspend: false}]);
      assert.equal(await text(p, '[data-kind="undo"] .sc-keys'), 'CtrlAltZ');
      await p.close();
    });
  }

  // Ways the page stops getting the keys of a recording, run in the page.
  const LEAVING = [
    ['another page is opened', () => document.querySelector('[data-page="settings"]').click()],
    [
      'the window is hidden or closed',
      () => {
        Object.defineProperty(document, 'hidden', {value: true, configurable: true});
        Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});
        document.dispatchEvent(new Event('visibilitychange'));
      }
    ],
    ['the page is unloaded', () => window.dispatchEvent(new PageTransitionEvent('pagehide'))],
    ['another window takes the focus', () => window.dispatchEvent(new FocusEvent('blur'))],
  ];
  for (const [name, leave] of LEAVING) {
    test(`a recording ends and the shortcuts come back when ${name}`, async () => {
      const p = await open({settings: {lang: 'en'}});
      await capture(p, 'en');
      await p.page.evaluate(leave);
      assert.deepEqual(
          await waitCalls(p, 'suspend_shortcuts', 2), [{suspend: true}, {suspend: false}]);
      await waitText(p.page, '[data-kind="en"] .sc-keys', 'Not set');
      await p.page.keyboard.press('Control+Alt+KeyE');
      assert.equal(await text(p, '#statusText'), 'Active');
      // Leaving again with nothing recording sends nothing.
      await p.page.evaluate(leave);
      await p.page.click('[data-page="shortcuts"]');
      await p.page.click('[data-kind="en"] .sc-change');
      assert.deepEqual(
          await waitCalls(p, 'suspend_shortcuts', 3),
          [{suspend: true}, {suspend: false}, {suspend: true}]);
      assert.ok(!(await p.commands()).includes('set_shortcut'));
      await p.close();
    });
  }

  test(
      'a refused or incomplete combination stays shown when the status is sent again', async () => {
        const p = await open({
          settings: {lang: 'en'},
          replies: {
            set_shortcut: ({combo}) => {
              throw combo === 'Ctrl+Alt+K' ? 'duplicate' : 'taken';
            }
          },
        });
        const status = {smart: true, ar: true, en: true, undo: true, num: true};
        await capture(p, 'undo');
        await p.page.keyboard.press('Shift+KeyK');
        await waitText(p.page, '[data-kind="undo"] .err', 'It needs Ctrl or Alt.');
        await p.fire('shortcut-status', status);
        assert.equal(await text(p, '[data-kind="undo"] .err'), 'It needs Ctrl or Alt.');
        await p.page.keyboard.press('Control+Alt+KeyK');
        await waitCalls(p, 'suspend_shortcuts', 2);
        // The native side announces the status once the shortcuts are registered again.
        await p.fire('shortcut-status', status);
        await waitText(
            p.page, '[data-kind="undo"] .err',
            'Qado already uses this shortcut for another action.');
        await p.page.click('[data-lang="ar"]');
        await waitText(
            p.page, '[data-kind="undo"] .err', 'هذا الاختصار مستخدم لحركة ثانية في قدو.');
        await p.page.click('[data-kind="undo"] .sc-change');  // a new recording starts clean
        await waitText(p.page, '[data-kind="undo"] .err', '');
        await p.close();
      });

  test('Remove clears a shortcut; the main row has none', async () => {
    const p = await open({settings: {lang: 'en'}});
    await p.page.click('[data-page="shortcuts"]');
    assert.equal(await p.page.locator('[data-kind="smart"] .sc-clear').count(), 0);
    assert.equal(await p.page.locator('[data-kind="ar"] .sc-clear').isHidden(), true);
    await p.page.click('[data-kind="num"] .sc-clear');
    assert.deepEqual(await waitCalls(p, 'set_shortcut'), [{kind: 'num', combo: ''}]);
    await waitText(p.page, '[data-kind="num"] .sc-keys', 'Not set');
    assert.equal(await p.page.locator('[data-kind="num"] .sc-clear').isHidden(), true);
    await p.close();
  });
});

describe('lists', () => {
  test('ignored words: add by Enter and button, remove, markup shown literally', async () => {
    const hostile = '<b>x</b>&amp;';
    const p = await open({settings: {lang: 'en', ignored_words: [hostile]}});
    await p.page.click('[data-page="settings"]');
    assert.equal(await p.page.locator('#ignored .chip-text').first().textContent(), hostile);
    assert.equal(await p.page.locator('#ignored b').count(), 0);
    await p.page.fill('#ignoreIn', '  Hello ');
    await p.page.press('#ignoreIn', 'Enter');
    assert.deepEqual(await waitCalls(p, 'set_ignored'), [{words: [hostile, 'Hello']}]);
    await waitText(p.page, '#ignored', `${hostile}hello`);
    assert.equal(await p.page.inputValue('#ignoreIn'), '');
    await p.page.fill('#ignoreIn', '   ');
    await p.page.click('#ignoreAdd');
    assert.equal(await p.page.getAttribute('#ignoreIn', 'maxlength'), '40');
    await p.page.locator('#ignored .chip-item', {hasText: hostile}).locator('.chip-x').click();
    assert.deepEqual((await waitCalls(p, 'set_ignored', 2))[1], {words: ['hello']});
    await p.page.locator('#ignored .chip-x').click();
    await waitText(p.page, '#ignored', 'No words yet.');
    assert.equal((await waitCalls(p, 'set_ignored', 3)).length, 3);
    await p.close();
  });

  test('excluded apps and per-app layouts with their pick lists', async () => {
    const p = await open(
        {settings: {lang: 'en', excluded_apps: ['slack.exe'], app_layouts: {'code.exe': 'en'}}});
    await p.page.click('[data-page="settings"]');
    await waitCalls(p, 'running_apps');
    const options = (sel) =>
        p.page.$$eval(`${sel} option`, (os) => os.map((o) => o.value || o.textContent));
    await p.page.waitForFunction(() => document.querySelectorAll('#appPick option').length > 1);
    assert.deepEqual(
        await options('#appPick'), ['Pick an open app…', 'code.exe', 'firefox.exe', 'notepad.exe']);
    assert.deepEqual(
        await options('#appLangPick'),
        ['Pick an open app…', 'firefox.exe', 'notepad.exe', 'slack.exe']);
    assert.deepEqual(
        await p.page.locator('#appLangs .chip-item').allTextContents(), ['code.exeEN']);

    await p.page.click('#appAdd');  // nothing picked: nothing sent
    await p.page.selectOption('#appPick', 'notepad.exe');
    await p.page.click('#appAdd');
    assert.deepEqual(await waitCalls(p, 'set_excluded'), [{apps: ['slack.exe', 'notepad.exe']}]);
    await waitText(p.page, '#apps', 'notepad.exeslack.exe');
    await p.page.waitForFunction(
        () => ![...document.querySelectorAll('#appPick option')].some(
            (o) => o.value === 'notepad.exe'));

    await p.page.selectOption('#appLangPick', 'firefox.exe');
    await p.page.click('#appLangSeg [data-l="en"]');
    await p.page.click('#appLangAdd');
    await p.page.selectOption('#appLangPick', 'slack.exe').catch(() => {});
    await p.page.waitForFunction(() => window.__qadoCalls.some((c) => c.cmd === 'set_app_layout'));
    assert.deepEqual((await waitCalls(p, 'set_app_layout'))[0], {exe: 'firefox.exe', lang: 'en'});
    await p.page.click('#appLangSeg [data-l="ar"]');
    await p.page.waitForFunction(
        () => document.querySelector('#appLangs').textContent === 'code.exeENfirefox.exeEN');
    await p.page.locator('#appLangs .chip-item', {hasText: 'code.exe'}).locator('.chip-x').click();
    assert.deepEqual((await waitCalls(p, 'set_app_layout', 2))[1], {exe: 'code.exe', lang: ''});
    await waitText(p.page, '#appLangs', 'firefox.exeEN');
    await p.page.locator('#apps .chip-item', {hasText: 'slack.exe'}).locator('.chip-x').click();
    assert.deepEqual((await waitCalls(p, 'set_excluded', 2))[1], {apps: ['notepad.exe']});
    await p.close();
  });
});

describe('recent fixes', () => {
  test('rows with kind, texts shown literally, time and copy', async () => {
    const recent = [
      {
        before: '<img src=x onerror=alert(1)>',
        after: '<script>bad()</script> & more',
        at: NOW_S - 120,
        kind: 'ar'
      },
      {before: 'اثممخ', after: 'hello', at: NOW_S - 7200, kind: 'en'},
      {before: '١٢', after: '12', at: NOW_S, kind: 'num'},
    ];
    const p = await open({settings: {lang: 'en'}, recent, fixedClock: NOW});
    await p.page.click('[data-page="activity"]');
    const rows = await p.page.$$eval(
        '#recent .fix',
        (rs) => rs.map(
            (r) => [...r.children].slice(0, 3).map(
                (c) =>
                    (c.classList.contains('fix-texts') ? [...c.children].map((x) => x.textContent) :
                                                         c.textContent))),
    );
    assert.deepEqual(rows, [
      ['→ Arabic', ['<script>bad()</script> & more', '<img src=x onerror=alert(1)>'], '2 min ago'],
      ['→ English', ['hello', 'اثممخ'], '2 h ago'],
      ['Numbers', ['12', '١٢'], 'Just now'],
    ]);
    assert.equal(await p.page.locator('#recent img, #recent script').count(), 0);
    await p.page.locator('#recent .fix-copy').nth(1).click();
    await p.page.locator('#recent .fix-copy.done').waitFor();
    assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), 'hello');
    await p.page.locator('#recent .fix-copy.done')
        .waitFor({state: 'detached', timeout: 5000})
        .catch(() => {});
    await p.page.waitForFunction(
        () => !document.querySelector('#recent .fix-copy.done'), null, {timeout: 5000});
    await p.fire('recent-changed', []);
    await waitText(p.page, '#recent', 'Your fixes will show up here.');
    await p.close();
  });
});

describe('quick fix', () => {
  test(
      'typing converts once, 50 ms after the last change; the counter counts code points',
      async () => {
        const p = await open({settings: {lang: 'en'}});
        await p.clearCalls();
        // Six changes in one task of the page, so that no pause between them can pass the debounce
        // however loaded the machine is.
        await p.page.evaluate(() => {
          const input = document.querySelector('#tryIn');
          for (const ch of 'hgsghl') {
            input.value += ch;
            input.dispatchEvent(new Event('input', {bubbles: true}));
          }
        });
        assert.deepEqual(await waitCalls(p, 'convert_text'), [{text: 'hgsghl'}]);
        await waitText(p.page, '#tryOut', 'السلام');
        await waitText(p.page, '#tryDir', '→ Arabic');
        assert.equal((await p.calls()).filter((c) => c.cmd === 'convert_text').length, 1);
        await p.page.fill('#tryIn', '😀 ab');
        await waitText(p.page, '#count', '4 characters');
        await p.page.fill('#tryIn', '   ');
        await waitText(p.page, '#count', '3 characters');
        await waitText(p.page, '#tryOut', 'The result appears here');
        assert.equal(await p.page.locator('#tryDir').isHidden(), true);
        await p.page.waitForTimeout(150);  // past the debounce: the blank input must not be sent
        assert.deepEqual(
            (await p.calls()).filter((c) => c.cmd === 'convert_text').map((c) => c.args.text),
            ['hgsghl', '😀 ab']);
        await p.close();
      });

  test('samples in turn, clear, copy with its chip', async () => {
    const p = await open({settings: {lang: 'en'}});
    const samples = [
      'hgsghl ugd;l', 'a;vh [.dgh ugn hgl,hthm', 'اثممخ صخقمي', 'ihgsghl ugd;l ,vplm hggi ,fv;hji',
      'hgsghl ugd;l'
    ];
    for (const sample of samples) {
      await p.page.click('#sample');
      assert.equal(await p.page.inputValue('#tryIn'), sample);
    }
    await waitText(p.page, '#tryOut', 'السلام عليكم');
    await p.page.click('#copyOut');
    await waitText(p.page, '#tryDir', 'Copied');
    assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), 'السلام عليكم');
    await waitText(p.page, '#tryDir', '→ Arabic', 5000);
    await p.page.click('#clearIn');
    await waitText(p.page, '#tryOut', 'The result appears here');
    assert.equal(await text(p, '#count'), '');
    await p.close();
  });

  test('a late answer for text no longer in the input is dropped; null empties', async () => {
    const p = await open({
      settings: {lang: 'en'},
      replies:
          {convert_text: ({text}, fake) => (text === 'slow' ? fake.hold('convert_text') : null)},
    });
    await p.page.fill('#tryIn', 'slow');
    await waitCalls(p, 'convert_text');
    await p.page.fill('#tryIn', 'fast');
    await waitCalls(p, 'convert_text', 2);
    await p.release('convert_text', {value: {text: 'stale', dir: 'arabic'}});
    await p.page.waitForTimeout(100);
    assert.equal(await text(p, '#tryOut'), 'The result appears here');
    await p.close();
  });

  test('markup in the conversion is shown literally', async () => {
    const p = await open({
      settings: {lang: 'en'},
      replies: {convert_text: () => ({text: '<i>x</i>', dir: 'english'})}
    });
    await p.page.fill('#tryIn', 'y');
    await waitText(p.page, '#tryOut', '<i>x</i>');
    await waitText(p.page, '#tryDir', '→ English');
    assert.equal(await p.page.locator('#tryOut i').count(), 0);
    await p.close();
  });
});

describe('reset, updates, switches', () => {
  test('reset arms, disarms after 3 s, resets on a second press', async () => {
    const p = await open({settings: {lang: 'en', total: 5}, clock: NOW});
    await p.page.click('[data-page="activity"]');
    await p.page.click('#reset');
    await waitText(p.page, '#reset', 'Sure? Click again');
    assert.match(await p.page.getAttribute('#reset', 'class'), /armed/);
    await p.page.clock.fastForward(3000);
    await waitText(p.page, '#reset', 'Reset');
    await p.page.click('#reset');
    await waitText(p.page, '#reset', 'Sure? Click again');
    assert.ok(!(await p.commands()).includes('reset_stats'));
    await p.page.click('#reset');
    await waitCalls(p, 'reset_stats');
    await waitText(p.page, '#sTotal', '0');
    assert.equal(await text(p, '#reset'), 'Reset');
    await p.close();
  });

  test('the update state machine', async () => {
    const p = await open({
      settings: {lang: 'en'},
      replies: {
        check_update: (_, fake) => fake.hold('check_update'),
        install_update: (_, fake) => fake.hold('install_update')
      },
    });
    await p.page.click('[data-page="settings"]');
    assert.equal(await text(p, '#updTitle'), 'Version 1.2.5');
    assert.equal(await text(p, '#updStatus'), 'Check to see if there\'s anything new.');
    const button = async () =>
        [await text(p, '#updBtn'), await p.page.isDisabled('#updBtn'),
         /primary/.test(await p.page.getAttribute('#updBtn', 'class'))];

    await p.page.click('#updBtn');
    await waitText(p.page, '#updStatus', 'Checking…');
    assert.deepEqual(await button(), ['Check now', true, false]);
    await p.release('check_update', {value: null});
    await waitText(p.page, '#updStatus', 'You\'re on the latest version.');

    await p.page.click('#updBtn');
    await p.release('check_update', {error: 'offline'});
    await waitText(p.page, '#updStatus', 'Couldn\'t reach the update server.');

    await p.page.click('#updBtn');
    await p.release('check_update', {value: {version: '1.3.0', notes: ''}});
    await waitText(p.page, '#updStatus', 'Version 1.3.0 is ready to install.');
    assert.deepEqual(await button(), ['Install update', false, true]);

    await p.page.click('#updBtn');
    await waitText(p.page, '#updStatus', 'Downloading and installing…');
    assert.deepEqual(await button(), ['Install update', true, true]);
    await p.fire('update-available', {version: '9.9.9', notes: ''});
    assert.equal(await text(p, '#updStatus'), 'Downloading and installing…');
    await p.release('install_update', {error: 'none'});
    await waitText(p.page, '#updStatus', 'Couldn\'t reach the update server.');
    await p.fire('update-available', {version: '1.4.0', notes: ''});
    await waitText(p.page, '#updStatus', 'Version 1.4.0 is ready to install.');
    await p.close();
  });

  test('switches send their option; start at log-on flips back on failure', async () => {
    const p = await open({
      settings: {lang: 'en'},
      replies: {
        'framework/autostart/enable': () => {
          throw 'denied';
        }
      }
    });
    await p.page.click('[data-page="settings"]');
    for (const opt
             of ['pause_fullscreen', 'layout_hints', 'switch_layout', 'line_fallback', 'show_toast',
                 'auto_update']) {
      await p.page.click(`label:has(input[data-opt="${opt}"])`);
    }
    await p.page.click('[data-page="shortcuts"]');
    await p.page.click('label:has(input[data-opt="double_shift"])');
    const sent = await waitCalls(p, 'set_option', 7);
    assert.deepEqual(sent.map((a) => [a.key, a.value]), [
      ['pause_fullscreen', false],
      ['layout_hints', false],
      ['switch_layout', false],
      ['line_fallback', false],
      ['show_toast', false],
      ['auto_update', false],
      ['double_shift', false],
    ]);
    await p.page.click('[data-page="settings"]');
    await p.page.click('label:has(#autostart)');
    await waitCalls(p, 'framework/autostart/enable');
    await p.page.waitForFunction(() => document.getElementById('autostart').checked === false);
    await p.close();
  });

  test('previews, log, report and contact buttons', async () => {
    const p = await open({settings: {lang: 'en'}});
    await p.page.click('[data-page="settings"]');
    for (const sel of ['#hintPreview', '#toastPreview', '#openLog', '#page-settings [data-report]'])
      await p.page.click(sel);
    await p.page.click('[data-page="developer"]');
    await p.page.click('[data-contact]');
    await p.page.click('#page-developer [data-report]');
    await p.page.click('[data-copy]');
    await p.page.locator('[data-copy].done').waitFor();
    assert.equal(
        await p.page.evaluate(() => navigator.clipboard.readText()),
        await p.page.getAttribute('[data-copy]', 'data-copy'));
    await waitCalls(p, 'report_problem', 2);
    const cmds = await p.commands();
    for (const c of ['preview_hint', 'preview_toast', 'open_log', 'open_contact'])
      assert.ok(cmds.includes(c), c);
    assert.deepEqual(await waitCalls(p, 'open_contact'), [{kind: 'email'}]);
    await p.close();
  });
  test('a log or mail that nothing on the desktop opens shows the command\'s error', async () => {
    const p = await open({
      settings: {lang: 'en'},
      replies: {
        open_log: () => {
          throw 'no program on this desktop opens folders';
        },
        report_problem: () => {
          throw 'no program on this desktop opens mail links';
        },
        open_contact: () => {
          throw 'no program on this desktop opens mail links';
        },
      }
    });
    await p.page.click('[data-page="settings"]');
    const logRow = '#page-settings .row:has(#openLog) .err';
    const reportRow = '#page-settings .row:has([data-report]) .err';
    assert.equal(await text(p, logRow), '');
    await p.page.click('#openLog');
    await waitText(p.page, logRow, 'Not opened: no program on this desktop opens folders');
    await p.page.click('#page-settings [data-report]');
    await waitText(p.page, reportRow, 'Not opened: no program on this desktop opens mail links');
    // The log's line stays as it was: each error belongs to its own button.
    assert.equal(await text(p, logRow), 'Not opened: no program on this desktop opens folders');
    await p.page.click('[data-page="developer"]');
    await p.page.click('[data-contact]');
    await waitText(
        p.page, '#page-developer .dev-card .err',
        'Not opened: no program on this desktop opens mail links');
    await p.close();
  });

  test('a press that works clears the error shown before', async () => {
    const p = await open({
      settings: {lang: 'ar'},
      replies: {
        open_log: (args, fake) => fake.hold('open_log'),
      }
    });
    await p.page.click('[data-page="settings"]');
    const logRow = '#page-settings .row:has(#openLog) .err';
    await p.page.click('#openLog');
    await waitCalls(p, 'open_log');
    await p.release('open_log', {error: 'no program on this desktop opens folders'});
    await waitText(p.page, logRow, 'ما انفتح: no program on this desktop opens folders');
    await p.page.click('#openLog');
    await waitText(p.page, logRow, '');
    await p.release('open_log', {value: null});
    await p.close();
  });
});


describe('theme, language, navigation, menu, keys', () => {
  // Waits until the page's last window-theme request asks for that theme.
  const lastWindowTheme = (p, theme) => p.page.waitForFunction(
      (t) => window.__qadoCalls.filter((x) => x.cmd === 'framework/window/set_theme')
                 .at(-1)
                 ?.args?.theme === t,
      theme, {timeout: 5000, polling: 20});

  test('theme buttons and the system preference', async () => {
    const p = await open({settings: {lang: 'en'}, colorScheme: 'light'});
    await p.page.click('[data-page="settings"]');
    await p.page.click('#theme [data-theme="light"]');
    await p.page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await lastWindowTheme(p, 'light');
    assert.equal(
        await p.page.evaluate(() => getComputedStyle(document.body).backgroundColor),
        'rgb(244, 241, 236)');
    await p.page.click('#theme [data-theme="system"]');
    assert.deepEqual((await waitCalls(p, 'set_theme', 2))[1], {theme: 'system'});
    // The window is left to the desktop's preference, never pinned to what the query said.
    await lastWindowTheme(p, null);
    assert.match(await p.page.getAttribute('#theme [data-theme="system"]', 'class'), /on/);
    assert.equal(await p.page.getAttribute('html', 'data-theme'), 'light');
    await p.clearCalls();
    await p.page.emulateMedia({colorScheme: 'dark'});
    await p.page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await lastWindowTheme(p, null);
    assert.equal(
        await p.page.evaluate(() => getComputedStyle(document.body).backgroundColor),
        'rgb(11, 11, 12)');
    await p.close();
  });

  test('language switches texts, direction, weekday names and times at once', async () => {
    const p = await open({settings: {last_fix: NOW_S - 180, days: {}}, clock: NOW});
    assert.equal(await text(p, '[data-i=navHome]'), 'نظرة عامة');
    assert.equal(await text(p, '#chart .col:last-child .wd'), 'أرب');
    assert.equal(await text(p, '#aLast'), 'قبل 3 د');
    await p.page.click('[data-lang="en"]');
    assert.deepEqual(await waitCalls(p, 'set_lang'), [{lang: 'en'}]);
    await waitText(p.page, '[data-i=navHome]', 'Overview');
    assert.equal(await p.page.getAttribute('html', 'dir'), 'ltr');
    assert.equal(await p.page.getAttribute('html', 'lang'), 'en');
    assert.equal(await text(p, '#chart .col:last-child .wd'), 'Wed');
    assert.equal(await text(p, '#aLast'), '3 min ago');
    assert.equal(await text(p, '#aLastSub'), '9:38');
    assert.equal(await text(p, '#crumb'), 'Overview');
    assert.equal(await p.page.getAttribute('#tryIn', 'placeholder'), 'Paste the text here…');
    await p.close();
  });

  test('start at log-on is named for this desktop in both languages', async () => {
    const p = await open({settings: {lang: 'en'}});
    assert.equal(await text(p, '[data-i=optAutostart]'), 'Start at log-in');
    await p.page.click('[data-lang="ar"]');
    await waitText(p.page, '[data-i=optAutostart]', 'يشتغل مع تسجيل الدخول');
    await p.close();
  });

  test('a language other than ar or en shows Arabic', async () => {
    const p = await open({settings: {lang: 'fr'}});
    assert.equal(await text(p, '[data-i=navHome]'), 'نظرة عامة');
    assert.equal(await p.page.getAttribute('html', 'dir'), 'rtl');
    await p.close();
  });

  test('navigation shows one page, marks its button, names it in the crumb', async () => {
    const p = await open({settings: {lang: 'en'}});
    const names = {
      home: 'Overview',
      shortcuts: 'Shortcuts',
      activity: 'Activity',
      settings: 'Settings',
      about: 'About',
      developer: 'Developer'
    };
    for (const [name, label] of Object.entries(names)) {
      await p.page.click(`[data-page="${name}"]`);
      await waitText(p.page, '#crumb', label);
      const shown =
          await p.page.$$eval('.page', (ps) => ps.filter((x) => !x.hidden).map((x) => x.id));
      assert.deepEqual(shown, [`page-${name}`]);
      const active =
          await p.page.$$eval('[data-page].active', (bs) => bs.map((b) => b.dataset.page));
      assert.deepEqual(active, [name]);
    }
    await p.page.click('[data-page="home"]');
    await p.page.click('[data-goto="shortcuts"]');
    await waitText(p.page, '#crumb', 'Shortcuts');
    await p.close();
  });

  test('the page shown at start is drawn without a fade; a page switched to fades in', async () => {
    const p = await open();
    const fades = () => p.page.$$eval(
        '.page', (ps) => Object.fromEntries(ps.map((x) => [x.id, getComputedStyle(x).animationName])));
    const none = {
      'page-home': 'none',
      'page-shortcuts': 'none',
      'page-activity': 'none',
      'page-settings': 'none',
      'page-about': 'none',
      'page-developer': 'none',
    };
    assert.deepEqual(await fades(), none);
    await p.page.click('[data-page="home"]');  // the page already shown stays as it is
    assert.deepEqual(await fades(), none);
    await p.page.click('[data-page="shortcuts"]');
    assert.deepEqual(await fades(), {...none, 'page-shortcuts': 'fade'});
    await p.page.click('[data-page="home"]');
    assert.deepEqual(await fades(), {...none, 'page-shortcuts': 'fade', 'page-home': 'fade'});
    await p.close();
  });

  test('the pause menu', async () => {
    const p = await open({settings: {lang: 'en'}, clock: NOW});
    const menuShown = () => p.page.locator('#statusMenu').isVisible();
    await p.page.click('#statusBtn');
    assert.equal(await menuShown(), true);
    await p.page.click('#statusBtn');
    assert.equal(await menuShown(), false);
    await p.page.click('#statusBtn');
    await p.page.click('#scroll');
    assert.equal(await menuShown(), false);
    await p.page.click('#statusBtn');
    await p.page.keyboard.press('Escape');
    assert.equal(await menuShown(), false);
    for (const [entry, minutes] of [['15', 15], ['60', 60], ['-1', -1], ['0', 0]]) {
      await p.page.click('#statusBtn');
      if (entry === '0') await p.page.locator('[data-pause="0"]').waitFor();
      await p.page.click(`[data-pause="${entry}"]`);
      assert.equal(await menuShown(), false);
      assert.equal(
          (await waitCalls(p, 'set_pause', [15, 60, -1, 0].indexOf(minutes) + 1)).at(-1).minutes,
          minutes);
    }
    await waitText(p.page, '#statusText', 'Active');
    await p.close();
  });

  test('browser keys are swallowed and the context menu only opens in text fields', async () => {
    const p = await open({settings: {lang: 'en'}});
    const prevented = (init, selector = 'body') => p.page.evaluate(
        ([i, s]) => !document.querySelector(s).dispatchEvent(
            new KeyboardEvent('keydown', {bubbles: true, cancelable: true, ...i})),
        [init, selector]);
    for (const [key, code] of [
             ['r', 'KeyR'], ['F', 'KeyF'], ['p', 'KeyP'], ['g', 'KeyG'], ['U', 'KeyU']]) {
      assert.equal(await prevented({key, code, ctrlKey: true}), true, key);
    }
    assert.equal(await prevented({key: 'F5', code: 'F5'}), true);
    assert.equal(await prevented({key: 'F7', code: 'F7'}), true);
    assert.equal(await prevented({key: 'r', code: 'KeyR'}), false);
    assert.equal(await prevented({key: 'a', code: 'KeyA', ctrlKey: true}, '#tryIn'), false);
    const menuBlocked = (selector) => p.page.evaluate(
        (s) => !document.querySelector(s).dispatchEvent(
            new MouseEvent('contextmenu', {bubbles: true, cancelable: true})),
        selector);
    assert.equal(await menuBlocked('.brand'), true);
    assert.equal(await menuBlocked('#tryIn'), false);
    assert.equal(await menuBlocked('#ignoreIn'), false);
    assert.equal(await menuBlocked('#tryOut'), false);
    await p.close();
  });
});
