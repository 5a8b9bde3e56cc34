import { describe, it, expect } from 'vitest';
import { Locator } from '@readium/shared';
import { makeLocator, toLocator } from '../src/core/locator.js';

describe('locators', () => {
  it.each([
    ['a fragment in the href', { href: 'text/ch3.xhtml#note5' }, { href: 'text/ch3.xhtml', id: 'note5', progression: undefined }],
    ['a fragment given apart', { href: 'ch.xhtml', fragments: ['deep'], progression: 0 }, { href: 'ch.xhtml', id: 'deep', progression: 0 }],
    ['no fragment', { href: 'ch.xhtml', progression: 0.5, position: 7 }, { href: 'ch.xhtml', id: undefined, progression: 0.5 }],
  ])('%s reaches the navigator as a toolkit locator', (_, given, want) => {
    const loc = makeLocator(given);
    expect(loc).toBeInstanceOf(Locator);
    expect(loc.href).toBe(want.href);
    expect(loc.type).toBe('application/xhtml+xml');
    expect(loc.locations.htmlId()).toBe(want.id);
    expect(loc.locations.progression).toBe(want.progression);
  });

  it('turns stored places and plain objects into toolkit locators, keeping instances', () => {
    const plain = toLocator({ href: 'ch.xhtml#x', type: 'text/html', locations: { progression: 0.25, position: 3 } });
    expect(plain).toBeInstanceOf(Locator);
    expect([plain.href, plain.type, plain.locations.htmlId(), plain.locations.position]).toEqual(['ch.xhtml', 'text/html', 'x', 3]);
    const quoted = makeLocator({ href: 'ch.xhtml', cssSelector: 'p:nth-child(2)', text: { highlight: 'words', before: 'some ' } });
    expect(quoted.locations.getCssSelector()).toBe('p:nth-child(2)');
    expect(toLocator(quoted)).toBe(quoted);
    expect(toLocator(JSON.parse(JSON.stringify(quoted))).text.highlight).toBe('words');
  });
});
