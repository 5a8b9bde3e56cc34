// The open progress bar at the top edge: a download pass, then an open pass of OPEN_STEPS steps.
// Between steps the open pass creeps on towards the next one, so a step that takes long (the native side
// loading a large book, a long positions list) still shows the bar moving from the first tick on.

export const OPEN_STEPS = 5;
const CREEP_MS = 100;
const CREEP_RATE = 0.08;
// The creep stays this far (of the whole bar) below the next step.
const CREEP_GAP = 0.02;

export function createOpenProgress(getBar = () => document.getElementById('open-progress'),
  getFill = () => document.getElementById('open-progress-fill')) {
  const state = { pass: null, fraction: null };
  let drawnPct = 0;
  let endTimer = null;
  let downloadedTimer = null;
  let creepTimer = null;
  let stepTarget = 0;

  function draw() {
    const bar = getBar();
    const fill = getFill();
    if (!bar || !fill) return;
    if (state.pass === null) {
      bar.hidden = true;
      bar.classList.remove('indeterminate');
      return;
    }
    bar.hidden = false;
    if (state.fraction === null) {
      bar.classList.add('indeterminate');
      fill.style.width = '';
      bar.removeAttribute('aria-valuenow');
      return;
    }
    bar.classList.remove('indeterminate');
    const pct = Math.round(state.fraction * 100);
    // Jump back instead of shrinking slowly.
    bar.classList.toggle('no-anim', pct < drawnPct);
    fill.style.width = `${pct}%`;
    drawnPct = pct;
    bar.setAttribute('aria-valuenow', String(pct));
  }

  function cancelEnd() {
    if (endTimer !== null) { clearTimeout(endTimer); endTimer = null; }
  }

  function stopCreep() {
    if (creepTimer !== null) { clearInterval(creepTimer); creepTimer = null; }
  }

  function creep() {
    if (creepTimer !== null) return;
    creepTimer = setInterval(() => {
      if (state.pass !== 'open' || state.fraction === null) { stopCreep(); return; }
      const ceiling = Math.min(1, stepTarget + 1 / OPEN_STEPS) - CREEP_GAP;
      if (state.fraction >= ceiling) return;
      state.fraction += (ceiling - state.fraction) * CREEP_RATE;
      draw();
    }, CREEP_MS);
  }

  return {
    state,
    downloading: () => state.pass === 'download',
    download(done, total) {
      cancelEnd();
      stopCreep();
      state.pass = 'download';
      state.fraction = typeof total === 'number' && total > 0 ? Math.min(1, (done || 0) / total) : null;
      draw();
    },
    downloaded() {
      cancelEnd();
      stopCreep();
      state.pass = 'download';
      state.fraction = 1;
      draw();
      clearTimeout(downloadedTimer);
      downloadedTimer = setTimeout(() => { if (state.pass === 'download') this.step(0); }, 200);
    },
    step(n) {
      cancelEnd();
      const target = Math.min(1, Math.max(0, n / OPEN_STEPS));
      creep();
      if (state.pass === 'open' && state.fraction !== null && state.fraction >= target) return;
      state.pass = 'open';
      state.fraction = target;
      stepTarget = target;
      draw();
    },
    end(success = true) {
      cancelEnd();
      stopCreep();
      if (success && state.pass !== null) {
        state.fraction = 1;
        draw();
      }
      state.pass = null;
      state.fraction = null;
      if (success) endTimer = setTimeout(() => { endTimer = null; draw(); }, 250);
      else draw();
    },
  };
}

export const openProgress = createOpenProgress();
