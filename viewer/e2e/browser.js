// Debian's Chromium driven by playwright-core: no browser download, a fresh profile per run.
import { chromium } from 'playwright-core';
import { PATIENCE } from './waits.js';

export const CHROMIUM = process.env.VV_CHROMIUM || '/usr/bin/chromium';

export async function launch() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    // playwright gives the browser a fresh temporary profile of its own
  });
  return {
    browser,
    /** A fresh context (own storage) per test; waits left to their defaults get the shared bound. */
    newContext: async (opts = {}) => {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...opts });
      context.setDefaultTimeout(PATIENCE);
      return context;
    },
    async close() {
      await browser.close();
    },
  };
}

/**
 * A page that records console lines and content-security-policy violations (of the page and of every
 * frame: book frames are same-origin blob documents and report through the page's listener too).
 */
export async function openPage(context, { initScript, initArg } = {}) {
  const page = await context.newPage();
  const log = [];
  const violations = [];
  page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`pageerror: ${e.message}`));
  await page.exposeBinding('__vvCspViolation', (_src, v) => violations.push(v));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      // A book's own inline scripts are refused by design; everything else counts.
      const bookScript = location.protocol === 'blob:' && e.blockedURI === 'inline' && e.effectiveDirective.startsWith('script-src');
      if (!bookScript) window.__vvCspViolation?.(`${location.protocol} ${e.effectiveDirective} ${e.blockedURI}`);
    }, true);
  });
  if (initScript) await page.addInitScript(initScript, initArg);
  return { page, log, violations };
}

/**
 * Waits until the page box counts measured screens ("/ N" rather than an estimate): page numbers read
 * before that may change when the count comes in.
 */
export async function pagesCounted(page, timeout = PATIENCE) {
  await page.waitForFunction(() => /^\/ \d+$/.test(document.getElementById('page-total').textContent), null, { timeout });
}
