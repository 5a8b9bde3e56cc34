// The toolkit members the reader's patches and its navigator adapter rely on, looked up on real
// navigators, private fields included: a reflowable book (its frame pool, frames, module loaders and
// column snappers, in both directions) and a fixed-layout book (its pool, spreader and frames, resized
// once so that the pool's resize timer exists). A toolkit version that renames or drops one of them
// fails here and names it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { harness, openBook } from './harness.js';

const h = harness();

const check = (page) => page.evaluate(() => window.__toolkitMembers());

/** Opens a book on the debug page and answers the member check of its navigator. */
async function membersOf(s, book) {
  await openBook(h, s.page, book, '&debug');
  return check(s.page);
}

const seen = (result, owners) => owners.filter((owner) => !(result.checked[owner] > 0));

describe('toolkit members on real navigators', () => {
  it('a reflowable book, left to right and right to left, has every member the reader touches', async () => {
    const s = await h.session();
    for (const book of ['plain', 'hebrew']) {
      const result = await membersOf(s, book);
      assert.deepEqual(result.missing, [], `${book}: members the toolkit lacks`);
      assert.deepEqual(seen(result, ['EpubNavigator', 'FramePoolManager', 'FrameManager', 'FrameComms', 'Loader',
        'ColumnSnapper', 'SnapperComms', 'Injector', 'ReadiumCSS', 'RSProperties', 'KeyboardPeripherals', 'KeyManager']), [],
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
    await s.page.waitForFunction((label) => !window.__toolkitMembers().missing.includes(label), timer, { timeout: 20000 })
      .catch(() => {});
    assert.deepEqual((await check(s.page)).missing, [], 'members the toolkit lacks');
    assert.deepEqual(s.log.filter((l) => /navigator patch|pageerror/.test(l)), []);
    await s.close();
  });
});
