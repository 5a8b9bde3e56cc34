// The toolkit members the reader's patches and its navigator adapter rely on, looked up on real
// navigators, private fields included: a reflowable book (its frame pool, frames, module loaders and
// column snappers, in both directions; its decorator and decoration groups once a search has marked
// hits) and a fixed-layout book (its pool, spreader and frames, resized
// once so that the pool's resize timer exists). A toolkit version that renames or drops one of them
// fails here and names it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { harness, openBook } from './harness.js';
import { PATIENCE } from './waits.js';

const h = harness();

const check = (page) => page.evaluate(() => window.__toolkitMembers());

/**
 * Opens a book on the debug page and answers the member check of its navigator; `search` first marks
 * its hits in the chapter on screen (the decorator's groups are made by a first decoration).
 */
async function membersOf(s, book, search) {
  await openBook(h, s.page, book, '&debug');
  if (search) {
    await s.page.fill('#search-input', search);
    await s.page.press('#search-input', 'Enter');
    await s.page.waitForFunction(() => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
      let found = 0;
      f?.contentWindow?.CSS?.highlights?.forEach((hl, name) => { if (name.startsWith('readium-decoration')) found += hl.size; });
      return found > 0;
    }, null, { timeout: PATIENCE });
  }
  return check(s.page);
}

const seen = (result, owners) => owners.filter((owner) => !(result.checked[owner] > 0));

describe('toolkit members on real navigators', () => {
  it('a reflowable book, left to right and right to left, has every member the reader touches', async () => {
    const s = await h.session();
    for (const [book, search] of [['plain', 'lorem'], ['hebrew']]) {
      const result = await membersOf(s, book, search);
      assert.deepEqual(result.missing, [], `${book}: members the toolkit lacks`);
      assert.deepEqual(seen(result, ['EpubNavigator', 'FramePoolManager', 'FrameManager', 'FrameComms', 'Loader',
        'ColumnSnapper', 'SnapperComms', 'Injector', 'ReadiumCSS', 'RSProperties', 'KeyboardPeripherals', 'KeyManager',
        'Decorator', ...(search ? ['DecorationGroup'] : [])]), [],
      `${book}: objects of the toolkit not found behind the navigator`);
    }
    assert.deepEqual(s.log.filter((l) => /navigator patch|pageerror/.test(l)), []);
    await s.close();
  });

  it('a fixed-layout book has every member the reader touches, the resized pool included', async () => {
    const s = await h.session({ viewport: { width: 1280, height: 800 } });
    const loaded = await membersOf(s, 'fixed');
    assert.deepEqual(seen(loaded, ['EpubNavigator', 'FXLFramePoolManager', 'FXLSpreader', 'FXLFrameManager', 'FrameComms',
      'Injector', 'ReadiumCSS', 'RSProperties', 'KeyboardPeripherals', 'KeyManager']), [],
    'objects of the toolkit not found behind the navigator');
    // The pool keeps a resize timer only once it has been resized.
    await s.page.setViewportSize({ width: 1100, height: 760 });
    const timer = 'FXLFramePoolManager.resizeTimeout (field)';
    await s.page.waitForFunction((label) => !window.__toolkitMembers().missing.includes(label), timer, { timeout: PATIENCE })
      .catch(() => {});
    assert.deepEqual((await check(s.page)).missing, [], 'members the toolkit lacks');
    assert.deepEqual(s.log.filter((l) => /navigator patch|pageerror/.test(l)), []);
    await s.close();
  });
});
