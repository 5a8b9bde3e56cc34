// The about screen: name and version, the copyright line, and the licence texts on demand.
import { isApp, appInfo } from '../services/commands.js';

const $ = (id) => document.getElementById(id);

/** The trimmed body of a page-relative file, or null when it cannot be had. */
export async function fetchText(url) {
  try {
    const res = await fetch(url);
    if (res.status < 200 || res.status > 299) return null;
    return (await res.text()).trim();
  } catch {
    return null;
  }
}

export async function loadAboutSection(section) {
  const box = section.querySelector('.about-text');
  box.textContent = '불러오는 중입니다.';
  const text = await fetchText(section.dataset.src);
  box.textContent = text || '라이선스 파일을 찾을 수 없습니다.';
}

export function initAbout() {
  $('about-close').addEventListener('click', hideAbout);
  for (const section of $('about').querySelectorAll('details[data-src]')) {
    section.addEventListener('toggle', () => loadAboutSection(section), { once: true });
  }
}

export async function showAbout() {
  $('about').hidden = false;
  let name = document.title;
  let version = '';
  if (isApp) {
    try {
      ({ name, version } = await appInfo());
    } catch (e) {
      console.warn('app info', e);
    }
  }
  $('about-app').textContent = name;
  $('about-version').textContent = version ? `버전 ${version}` : '개발용 브라우저 모드입니다.';
  $('about-copyright').textContent = (await fetchText('/brand/copyright.txt')) ?? '';
}

export function hideAbout() {
  $('about').hidden = true;
}
