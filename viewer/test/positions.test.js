import { describe, it, expect } from 'vitest';
import { Locator } from '@readium/shared';
import { positionLocators } from '../src/core/positions.js';

const entries = [
  { href: 'a.xhtml', type: 'application/xhtml+xml', locations: { position: 1, progression: 0, totalProgression: 0 } },
  { href: 'a.xhtml', type: 'application/xhtml+xml', title: 'A', locations: { position: 2, progression: 0.5, totalProgression: 0.01, fragment: 'x' } },
  { href: 'b.xhtml', type: 'text/html', locations: { position: 3, progression: 1.5, totalProgression: -1, fragments: ['p1', 'p2'], cssSelector: '#p1' } },
  { href: 'c.xhtml', type: 'application/xhtml+xml', text: { highlight: 'words', before: 'some ' } },
  { href: 'd.xhtml', type: 'application/xhtml+xml', locations: { position: 0, progression: 0.25 } },
  { href: 'no-type.xhtml', locations: { position: 9 } },
  { type: 'application/xhtml+xml', locations: { position: 10 } },
  null,
];

describe('positions list', () => {
  it('gives the same locators as the toolkit deserializer', () => {
    const mine = positionLocators({ total: entries.length, positions: entries });
    const toolkit = entries.map((e) => Locator.deserialize(e)).filter((l) => l !== undefined);
    expect(mine).toEqual(toolkit);
    expect(mine.every((l) => l instanceof Locator)).toBe(true);
    expect(mine[1].locations.htmlId()).toBe('x');
    expect(mine[2].locations.getCssSelector()).toBe('#p1');
  });

  it.each([
    ['no total', { positions: entries }],
    ['a total of 0', { total: 0, positions: entries }],
    ['no list', { total: 3 }],
    ['nothing', null],
  ])('is empty with %s', (_, json) => {
    expect(positionLocators(json)).toEqual([]);
  });
});
