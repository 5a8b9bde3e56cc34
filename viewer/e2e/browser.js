// Debian's Chromium driven by playwright-core: no browser download, a fresh profile per run.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.VV_CHROMIUM || '/usr/bin/chromium';

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vv-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A page that records console lines and content-security-policy violations (of the page and of every
 * frame: book frames are same-origin blob documents and report through the page's listener too).
 */
export async function openPage(context, { initScript } = {}) {
  const page = await context.newPage();
  const log = [];
  const violations = [];
  page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`pageerror: ${e.message}`));
  await page.exposeBinding('__vvCspViolation', (_src, v) => violations.push(v));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__vvCspViolation?.(`${e.violatedDirective} ${e.blockedURI}`);
    }, true);
  });
  if (initScript) await page.addInitScript(initScript);
  return { page, log, violations };
}
