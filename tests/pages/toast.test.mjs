import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {openPage, setup, waitCalls} from './harness.mjs';

let env;
before(async () => {
  env = await setup();
});
after(() => env?.close());

const NOTICE = {
  kind: 'ok',
  title: 'Fixed',
  detail: '',
  before: 'ihgj',
  after: 'hello',
  lang: 'en',
  theme: 'dark',
  ms: 4000,
  fix: '',
  ignore: ''
};
const HINT = {
  ...NOTICE,
  kind: 'hint',
  title: 'Wrong layout?',
  fix: 'Fix it',
  ignore: 'Don\'t warn me',
  ms: 8000
};

async function open(options = {}) {
  const p = await openPage(env, 'toast.html', options);
  await p.page.setViewportSize({width: 360, height: 132});
  await waitCalls(p, 'framework/event/listen');
  return p;
}

const cardClass = (p) => p.page.getAttribute('#toast', 'class');

describe('toast page', () => {
  test('starts right-to-left and dark, listening to toast only', async () => {
    const p = await open();
    assert.equal(await p.page.title(), 'Qado toast');
    assert.equal(await p.page.getAttribute('html', 'dir'), 'rtl');
    assert.equal(await p.page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual(await waitCalls(p, 'framework/event/listen'), [{event: 'toast'}]);
    assert.equal(await cardClass(p), 'toast');
    await p.close();
  });

  test('texts are set literally, whatever markup they hold', async () => {
    const p = await open();
    const hostile = {
      ...HINT,
      title: '<b>bold</b> & co',
      detail: '<img src=x onerror=alert(1)>',
      before: 'a < b',
      after: '<script>x()</script>',
      fix: '<u>fix</u>',
      ignore: '&amp;',
    };
    await p.fire('toast', hostile);
    for (const [id, key] of [
             ['title', 'title'], ['detail', 'detail'], ['before', 'before'], ['after', 'after'],
             ['fix', 'fix'], ['ignore', 'ignore']]) {
      assert.equal(await p.page.locator(`#${id}`).textContent(), hostile[key], id);
    }
    assert.equal(
        await p.page.locator('#toast b, #toast img:not(.logo), #toast script, #toast u').count(),
        0);
    await p.close();
  });

  const visibility = [
    {
      name: 'after empty hides the line',
      n: {after: '', before: 'x'},
      line: false,
      detail: false,
      actions: false
    },
    {name: 'detail shown', n: {detail: 'more'}, line: true, detail: true, actions: false},
    {
      name: 'fix empty hides the actions',
      n: {fix: '', ignore: 'Don\'t'},
      line: true,
      detail: false,
      actions: false
    },
    {
      name: 'fix set shows the actions',
      n: {fix: 'Fix it', ignore: ''},
      line: true,
      detail: false,
      actions: true
    },
  ];
  for (const c of visibility) {
    test(`visibility: ${c.name}`, async () => {
      const p = await open();
      await p.fire('toast', {...NOTICE, ...c.n});
      const hidden = (id) => p.page.$eval(`#${id}`, (e) => e.hidden);
      assert.equal(await hidden('line'), !c.line);
      assert.equal(await hidden('detail'), !c.detail);
      assert.equal(await hidden('actions'), !c.actions);
      await p.close();
    });
  }

  test('direction, theme and kind class follow each notice', async () => {
    const p = await open({colorScheme: 'light'});
    const cases = [
      [{lang: 'en', theme: 'light', kind: 'info'}, 'ltr', 'light', 'toast info show'],
      [{lang: 'fr', theme: 'dark', kind: 'hint'}, 'rtl', 'dark', 'toast hint show'],
      [{lang: 'ar', theme: 'system', kind: 'ok'}, 'rtl', 'light', 'toast ok show'],
      [{lang: 'en', theme: 'purple', kind: 'ok'}, 'ltr', 'purple', 'toast ok show'],
    ];
    for (const [n, dir, theme, cls] of cases) {
      await p.fire('toast', {...NOTICE, ...n});
      assert.equal(await p.page.getAttribute('html', 'dir'), dir);
      assert.equal(await p.page.getAttribute('html', 'data-theme'), theme);
      assert.equal(await cardClass(p), cls);
    }
    assert.equal(
        await p.page.$eval('#toast', (e) => getComputedStyle(e).backgroundColor),
        'rgb(21, 21, 23)');  // unknown theme: dark
    await p.page.emulateMedia({colorScheme: 'dark'});
    await p.fire('toast', {...NOTICE, theme: 'system'});
    assert.equal(await p.page.getAttribute('html', 'data-theme'), 'dark');
    await p.close();
  });

  test('fades out after ms, 2100 ms when it is 0; a newer notice restarts the timer', async () => {
    const p = await open({clock: Date.UTC(2025, 0, 1)});
    // Pause just ahead of the page's own clock, which has run on while the page loaded.
    await p.page.clock.pauseAt((await p.page.evaluate(() => Date.now())) + 1000);
    await p.fire('toast', {...NOTICE, ms: 0});
    assert.equal(await cardClass(p), 'toast ok show');
    await p.page.clock.runFor(2099);
    assert.equal(await cardClass(p), 'toast ok show');
    await p.page.clock.runFor(1);
    assert.equal(await cardClass(p), 'toast ok hide');

    await p.fire('toast', {...NOTICE, ms: 1500});
    assert.equal(await cardClass(p), 'toast ok show');
    await p.page.clock.runFor(1000);
    await p.fire('toast', {...NOTICE, kind: 'info', ms: 1500});
    await p.page.clock.runFor(1000);  // the first notice's time is up, but its timer was cancelled
    assert.equal(await cardClass(p), 'toast info show');
    await p.page.clock.runFor(500);
    assert.equal(await cardClass(p), 'toast info hide');
    await p.close();
  });

  test('the entrance starts from the hidden state every time', async () => {
    const p = await open();
    await p.fire('toast', {...NOTICE, ms: 60000});
    await p.page.waitForFunction(
        () => getComputedStyle(document.getElementById('toast')).opacity === '1');
    const start = await p.page.evaluate(() => {
      const card = document.getElementById('toast');
      window.__qado_event('toast', {
        kind: 'info',
        title: 'again',
        detail: '',
        before: '',
        after: '',
        lang: 'en',
        theme: 'dark',
        ms: 60000,
        fix: '',
        ignore: ''
      });
      return getComputedStyle(card).opacity;
    });
    assert.ok(Number(start) < 0.5, `opacity right after a new notice: ${start}`);
    await p.close();
  });

  test('a hint reports its card and button at rest, once; other notices never', async () => {
    const p = await open();
    await p.fire('toast', NOTICE);
    await p.fire('toast', {...NOTICE, kind: 'info'});
    await p.fire('toast', HINT);
    const [layout] = await waitCalls(p, 'toast_layout');
    await p.page.waitForFunction(
        () => getComputedStyle(document.getElementById('toast')).transform === 'none');
    const rest = await p.page.evaluate(
        () => ['toast', 'ignore'].map((id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return [r.left, r.top, r.width, r.height].map(Math.round);
        }),
    );
    assert.deepEqual([layout.card, layout.ignore], rest);
    assert.equal(layout.ignore[3], 26);
    assert.equal((await waitCalls(p, 'toast_layout')).length, 1);

    await p.fire('toast', {...HINT, ignore: ''});
    const second = (await waitCalls(p, 'toast_layout', 2))[1];
    assert.equal(second.ignore[3], 26);
    assert.equal(second.ignore.length, 4);
    await p.close();
  });

  test('reduced motion never moves the card', async () => {
    const p = await open({reducedMotion: 'reduce'});
    await p.fire('toast', NOTICE);
    const transforms = await p.page.$eval('#toast', (e) => getComputedStyle(e).transform);
    assert.equal(transforms, 'none');
    await p.close();
  });
});
