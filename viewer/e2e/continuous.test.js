// The continuous view in the built page: entering and leaving keep the place, keys and links move the
// strip, a drag scrolls without following a link, and chapters the XML parser refuses still show.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { harness, openBook, waitStatus, turnBy, artifacts, waitFor, logLine, quietFor } from './harness.js';
import { pagesCounted } from './browser.js';
import { PATIENCE } from './waits.js';

const h = harness();
const scrollView = { 'view-prefs': JSON.stringify({ view: 'scroll' }) };

/** Waits until the view shows and has measured every chapter (its page box counts then). */
async function waitView(page) {
  await page.waitForFunction(() => {
    const v = document.querySelector('.cont-scroll');
    return v && v.style.visibility === '' && document.querySelector('.cont-item iframe')?.contentDocument?.body
      && document.getElementById('status').textContent === '완료';
  }, null, { timeout: PATIENCE });
  await pagesCounted(page);
}

/** Waits until the strip's scroll offset is `top`. */
const scrolledTo = (page, top) => page.waitForFunction((t) => document.querySelector('.cont-scroll').scrollTop === t, top, { timeout: PATIENCE });

/** The chapter at the top of the strip (its index) and how far into it, and the scroll figures. */
const strip = (page) => page.evaluate(() => {
  const v = document.querySelector('.cont-scroll');
  const items = [...v.querySelectorAll('.cont-item')];
  const top = v.scrollTop;
  const item = items.find((it) => it.offsetHeight > 0 && it.offsetTop <= top && top < it.offsetTop + it.offsetHeight);
  return {
    index: item ? Number(item.dataset.i) : -1,
    progression: item ? (top - item.offsetTop) / item.offsetHeight : 0,
    top, max: v.scrollHeight - v.clientHeight, view: v.clientHeight,
    heights: items.map((it) => it.offsetHeight),
  };
});

/** The navigator's shown chapter file and how far into it. */
const navPlace = (page) => page.evaluate(() => {
  const f = [...document.querySelectorAll('#nav-host iframe')].find((x) => x.style.visibility !== 'hidden' && x.getBoundingClientRect().width > 0);
  const doc = f?.contentDocument;
  const el = doc?.scrollingElement;
  if (!el) return null;
  const w = f.contentWindow.innerWidth;
  return { file: String(doc.baseURI).split('/').pop(), progression: el.scrollWidth > w ? Math.abs(el.scrollLeft) / (el.scrollWidth - w) : 0 };
});

async function chooseView(page, view) {
  await page.click('#view-btn');
  await page.click(`.vs-opt[data-view="${view}"]`);
  await page.keyboard.press('Escape');
  await page.mouse.click(640, 785);
}

describe('continuous view', () => {
  it('enters at the navigator\'s place, moves by keys, and leaves at its own place', async () => {
    const s = await h.session();
    await openBook(h, s.page, 'plain');
    let here = await navPlace(s.page);
    for (let i = 0; i < 20 && here.file !== 'ch2.xhtml'; i++) { await turnBy(s, 'ArrowRight'); here = await navPlace(s.page); }
    await turnBy(s, 'ArrowRight');
    here = await navPlace(s.page);
    assert.equal(here.file, 'ch2.xhtml');

    await chooseView(s.page, 'scroll');
    await waitView(s.page);
    let at = await strip(s.page);
    assert.equal(at.index, 1, 'the strip opens at the chapter the navigator showed');
    assert.ok(Math.abs(at.progression - here.progression) < 0.25, `${at.progression} near ${here.progression}`);
    assert.equal(await s.page.locator('#nav-host').getAttribute('class'), 'offscreen');
    await pagesCounted(s.page);
    await s.page.screenshot({ path: path.join(artifacts, 'continuous-view.png') });

    const before = at.top;
    await s.page.keyboard.press('PageDown');
    await scrolledTo(s.page, Math.min(at.max, before + at.view)).catch(() => {});
    at = await strip(s.page);
    assert.equal(at.top, Math.min(at.max, before + at.view));
    await s.page.keyboard.press('End');
    await scrolledTo(s.page, at.max).catch(() => {});
    assert.equal((await strip(s.page)).top, at.max);
    await s.page.keyboard.press('Home');
    await scrolledTo(s.page, 0).catch(() => {});
    assert.equal((await strip(s.page)).top, 0);

    // Half way into the third chapter (the view reports the new page), then back to pages: the reader
    // logs the end of the layout run once it stands at the view's place.
    const shownPage = await s.page.locator('#page-input').inputValue();
    await s.page.evaluate(() => {
      const v = document.querySelector('.cont-scroll');
      const item = v.querySelector('.cont-item[data-i="2"]');
      v.scrollTop = item.offsetTop + item.offsetHeight / 2;
    });
    await s.page.waitForFunction((p) => document.getElementById('page-input').value !== p, shownPage, { timeout: PATIENCE });
    const leaving = s.log.length;
    await chooseView(s.page, '1col');
    await s.page.waitForFunction(() => !document.querySelector('.cont-scroll') && !document.getElementById('nav-host').classList.contains('offscreen'));
    await logLine(s.log, /^info: layout run over/, { from: leaving });
    const back = await navPlace(s.page);
    assert.equal(back.file, 'ch3.xhtml');
    assert.ok(back.progression > 0.2 && back.progression < 0.8, `about the middle: ${back.progression}`);

    // Leaving for two columns lays the book out in two columns again.
    await chooseView(s.page, 'scroll');
    await waitView(s.page);
    await chooseView(s.page, '2col');
    await s.page.waitForFunction(() => !document.querySelector('.cont-scroll') && [...document.querySelectorAll('#nav-host iframe')]
      .some((f) => f.style.visibility !== 'hidden' && f.contentDocument?.documentElement.style.getPropertyValue('--USER__colCount') === '2'), null, { timeout: PATIENCE });
    assert.deepEqual(s.violations, []);
    await s.close();
  });

  it('follows a link to another chapter\'s anchor, but not at the end of a drag', async () => {
    const s = await h.session({ storage: scrollView });
    await openBook(h, s.page, 'links', '');
    await waitView(s.page);
    // Chapter frames run no scripts, so they are reached through the page, not as frames of their own.
    const link = () => s.page.evaluate(() => {
      const f = document.querySelector('.cont-item[data-i="0"] iframe');
      const r = f.contentDocument.getElementById('go').getBoundingClientRect();
      const fr = f.getBoundingClientRect();
      return { x: fr.left + r.left + 20, y: fr.top + r.top + r.height / 2 };
    });
    // Real mouse input straight through DevTools: the test driver's own drag handling would wait for
    // scripts in the chapter frames, which run none.
    const cdp = await s.context.newCDPSession(s.page);
    const mouse = (type, x, y, buttons) => cdp.send('Input.dispatchMouseEvent', {
      type, x, y, button: 'left', buttons, clickCount: type === 'mouseMoved' ? 0 : 1,
    });
    async function pressAndMove(dy) {
      const p = await link();
      await mouse('mouseMoved', p.x, p.y, 0);
      await mouse('mousePressed', p.x, p.y, 1);
      for (let k = 1; k <= 5; k++) await mouse('mouseMoved', p.x, p.y - (dy * k) / 5, 1);
      await mouse('mouseReleased', p.x, p.y - dy, 0);
    }
    // A drag of 10 px scrolls a little and follows nothing.
    await pressAndMove(10);
    await quietFor(1000, 'the link followed at the end of a drag');
    let at = await strip(s.page);
    assert.equal(at.index, 0);
    assert.ok(at.top >= 9 && at.top <= 11, `dragged by 10 px: ${at.top}`);
    // A press that moves 3 px is a click: the link is followed and its target brought to the top.
    const targetOffset = () => s.page.evaluate(() => {
      const v = document.querySelector('.cont-scroll');
      const f = v.querySelector('.cont-item[data-i="1"] iframe');
      const target = f?.contentDocument?.getElementById('target');
      return target ? target.getBoundingClientRect().top + f.getBoundingClientRect().top - v.getBoundingClientRect().top : null;
    });
    await pressAndMove(3);
    await waitFor(async () => Math.abs((await targetOffset()) ?? Infinity) <= 2, PATIENCE, 'the link\'s target at the top').catch(() => {});
    at = await strip(s.page);
    assert.equal(at.index, 1);
    const offset = await targetOffset();
    assert.ok(Math.abs(offset) <= 2, `the target stands at the top: ${offset}`);
    await s.close();
  });

  it('paints highlights and search hits in its frames', async () => {
    const s = await h.session({
      storage: {
        ...scrollView,
        'highlights:urn:test:plain': JSON.stringify([{ id: 'a', href: 'ch1.xhtml', text: 'Chapter 1', at: 1, color: '#a8e6a1', progression: 0 }]),
      },
    });
    await openBook(h, s.page, 'plain');
    await waitView(s.page);
    const marks = () => s.page.evaluate(() => {
      const out = {};
      document.querySelector('.cont-item[data-i="0"] iframe').contentWindow.CSS.highlights.forEach((hl, name) => { out[name] = hl.size; });
      return out;
    });
    await s.page.waitForFunction(() => document.querySelector('.cont-item[data-i="0"] iframe')?.contentWindow?.CSS?.highlights?.get('hl-1')?.size === 1, null, { timeout: PATIENCE });
    await s.page.fill('#search-input', 'dolor');
    await s.page.press('#search-input', 'Enter');
    await waitStatus(s.page, '완료');
    await s.page.waitForFunction(() => document.querySelector('.cont-item[data-i="0"] iframe').contentWindow.CSS.highlights.get('search')?.size === 50, null, { timeout: PATIENCE });
    await s.page.screenshot({ path: path.join(artifacts, 'continuous-search.png') });
    await s.page.click('#search-close');
    await waitFor(async () => (await marks()).search === undefined, PATIENCE, 'the search marks gone').catch(() => {});
    assert.equal((await marks()).search, undefined, 'closing the search takes its marks away');
    assert.equal((await marks())['hl-1'], 1);
    await s.close();
  });

  it('offers the highlight list, not highlight mode, whose drags its frames do not take', async () => {
    const s = await h.session({
      storage: { 'highlights:urn:test:plain': JSON.stringify([{ id: 'a', href: 'ch1.xhtml', text: 'Chapter 1', at: 1, color: '#a8e6a1', progression: 0 }]) },
    });
    await openBook(h, s.page, 'plain');
    const btn = s.page.locator('#highlight-btn');
    // Turned on in the paginated view, the mode ends when the continuous view comes.
    await btn.click();
    assert.equal(await btn.getAttribute('aria-pressed'), 'true');
    await chooseView(s.page, 'scroll');
    await waitView(s.page);
    assert.equal(await btn.getAttribute('aria-pressed'), 'false');
    assert.equal(await s.page.locator('#highlight-panel').isHidden(), true);
    // The button shows the list and hides it again; the reader is never asked to drag.
    await btn.click();
    assert.equal(await s.page.locator('#highlight-panel').isVisible(), true);
    assert.equal(await s.page.locator('#highlight-list li').count(), 1);
    assert.equal(await btn.getAttribute('aria-pressed'), 'false');
    assert.notEqual(await s.page.locator('#status').textContent(), '하이라이트할 곳을 드래그해 주세요.');
    await btn.click();
    assert.equal(await s.page.locator('#highlight-panel').isHidden(), true);
    // Back in the paginated view the mode is offered again.
    await chooseView(s.page, '2col');
    await btn.click();
    assert.equal(await btn.getAttribute('aria-pressed'), 'true');
    assert.equal(await s.page.locator('#status').textContent(), '하이라이트할 곳을 드래그해 주세요.');
    await s.close();
  });

  it('shows a chapter the XML parser refuses, and asks no resume question it cannot show', async () => {
    const s = await h.session({
      storage: { ...scrollView, 'resume:urn:test:entities': JSON.stringify({ href: 'e2.xhtml', position: 3, progression: 0.5 }) },
    });
    await openBook(h, s.page, 'entities', '');
    await waitView(s.page);
    const { heights } = await strip(s.page);
    assert.ok(heights[1] > 200, `the chapter with entities has its height: ${heights[1]}`);
    const text = await s.page.evaluate(() => document.querySelector('.cont-item[data-i="1"] iframe')?.contentDocument?.body?.textContent ?? '');
    assert.match(text, /harpoon/);
    assert.equal(await s.page.locator('#resume-ask').isHidden(), true);
    // Nothing pending: the place is saved once the reader moves.
    await s.page.keyboard.press('PageDown');
    await s.page.waitForFunction(() => typeof JSON.parse(localStorage.getItem('resume:urn:test:entities')).at === 'number', null, { timeout: PATIENCE });
    await waitStatus(s.page, '완료');
    await s.close();
  });
});
