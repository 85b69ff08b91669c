// Pictures of every page in both languages and both themes, and of the three kinds of notice,
// written to the build folder for a person to look at.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {artifactPath, openPage, setup} from './harness.mjs';

const NOW = Date.UTC(2025, 4, 14, 9, 41, 0);  // a Wednesday
const DAY = 86400;
const nowSecs = NOW / 1000;

function dayKey(back) {
  const d = new Date(NOW - back * DAY * 1000);
  return d.toISOString().slice(0, 10);
}
const COUNTS = [3, 0, 5, 8, 2, 0, 0, 6, 11, 4, 7, 0, 9, 5];
const days = Object.fromEntries(COUNTS.map((n, i) => [dayKey(13 - i), n]).filter(([, n]) => n > 0));

const SETTINGS = {
  total: 482,
  total_ar: 351,
  total_en: 131,
  last_fix: nowSecs - 7 * 60,
  days,
  shortcut_ar: 'Ctrl+Alt+A',
  excluded_apps: ['keepass.exe', 'steam.exe'],
  ignored_words: ['qado', 'lol', 'ok'],
  app_layouts: {'code.exe': 'en', 'whatsapp.exe': 'ar'},
};
const RECENT = [
  {before: 'hgsghl ugd;l', after: 'السلام عليكم', at: nowSecs - 7 * 60, kind: 'ar'},
  {before: 'اثممخ صخقمي', after: 'hello world', at: nowSecs - 2 * 3600, kind: 'en'},
  {before: '٢٠٢٥', after: '2025', at: nowSecs - 26 * 3600, kind: 'num'},
];
const PAGES = ['home', 'shortcuts', 'activity', 'settings', 'about', 'developer'];

let env;
before(async () => {
  env = await setup();
});
after(() => env?.close());

for (const lang of ['ar', 'en']) {
  for (const theme of ['dark', 'light']) {
    test(`settings window, ${lang}, ${theme}`, async () => {
      const p = await openPage(env, 'index.html', {
        settings: {...SETTINGS, lang, theme},
        recent: RECENT,
        status: {smart: true, ar: true, en: true, undo: true, num: false},
        clock: NOW,
        reducedMotion: 'reduce',
      });
      const {page} = p;
      await page.locator('#ver').filter({hasText: 'v1.2.5'}).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.click('#sample');
      await page.locator('#tryOut:not(.empty)').waitFor();
      for (const name of PAGES) {
        await page.click(`[data-page="${name}"]`);
        if (name === 'settings')
          await page.locator('#appPick option').nth(1).waitFor({state: 'attached'});
        await page.evaluate(() => document.fonts.ready);
        await page.screenshot({path: artifactPath('screenshots', `${name}-${lang}-${theme}.png`)});
        // The content scrolls inside the window: a taller window shows a long page whole.
        const extra = await page.evaluate(() => {
          const s = document.getElementById('scroll');
          return s.scrollHeight - s.clientHeight;
        });
        if (extra > 0) {
          await page.setViewportSize({width: 1040, height: 720 + extra});
          await page.screenshot(
              {path: artifactPath('screenshots', `${name}-${lang}-${theme}-whole.png`)});
          await page.setViewportSize({width: 1040, height: 720});
        }
      }
      assert.deepEqual(p.errors, []);
      await p.close();
    });
  }
}

const NOTICES = {
  ok: {
    kind: 'ok',
    title: 'تم التصحيح',
    detail: '',
    before: 'hgsghl ugd;l',
    after: 'السلام عليكم',
    fix: '',
    ignore: ''
  },
  info: {
    kind: 'info',
    title: 'ما فيه شي يتصحح',
    detail: 'حدد نص مكتوب بلغة غلط وجرب مرة ثانية.',
    before: '',
    after: '',
    fix: '',
    ignore: ''
  },
  hint: {
    kind: 'hint',
    title: 'كتبت بلغة غلط؟',
    detail: '',
    before: 'hgsghl',
    after: 'السلام',
    fix: 'صححه',
    ignore: 'لا تنبهني'
  },
};
const NOTICES_EN = {
  ok: {
    kind: 'ok',
    title: 'Fixed',
    detail: '',
    before: 'اثممخ صخقمي',
    after: 'hello world',
    fix: '',
    ignore: ''
  },
  info: {
    kind: 'info',
    title: 'Nothing to fix',
    detail: 'Select text typed in the wrong layout and try again.',
    before: '',
    after: '',
    fix: '',
    ignore: ''
  },
  hint: {
    kind: 'hint',
    title: 'Wrong layout?',
    detail: '',
    before: 'ihgj',
    after: 'hello',
    fix: 'Fix it',
    ignore: 'Don\'t warn me'
  },
};

for (const [lang, set] of [['ar', NOTICES], ['en', NOTICES_EN]]) {
  for (const theme of ['dark', 'light']) {
    test(`notices, ${lang}, ${theme}`, async () => {
      const p = await openPage(env, 'toast.html', {reducedMotion: 'reduce'});
      await p.page.setViewportSize({width: 360, height: 132});
      await p.page.waitForFunction(
          () => window.__qadoCalls.some((c) => c.cmd === 'framework/event/listen'));
      for (const [kind, notice] of Object.entries(set)) {
        await p.fire('toast', {...notice, lang, theme, ms: 60000});
        await p.page.locator('#toast.show').waitFor();
        await p.page.evaluate(() => document.fonts.ready);
        await p.page.waitForTimeout(200);  // the fade-in of reduced motion
        await p.page.screenshot({
          path: artifactPath('screenshots', `toast-${kind}-${lang}-${theme}.png`),
          omitBackground: true
        });
      }
      assert.deepEqual(p.errors, []);
      await p.close();
    });
  }
}
