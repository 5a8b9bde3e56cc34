// Text anchors: the place of a DOM range in a chapter document as a path of child steps with character
// offsets ("/4/2/3:12" for a point, "shared,start,end" for a range), numbered like EPUB CFI steps
// (elements even, text runs odd, adjacent text nodes one run, comments not counted), so that an anchor
// made in one layout resolves in any other rendering of the same chapter.

const ELEMENT = 1;
const TEXT = 3;
const CDATA = 4;
const PI = 7;
const COMMENT = 8;

const isText = (n) => n.nodeType === TEXT || n.nodeType === CDATA;

/** The numbered child steps of a node: [{num, text, nodes}] (a text step may hold several nodes). */
export function childSteps(node) {
  const steps = [];
  let counter = 0;
  let run = null;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.nodeType === COMMENT || c.nodeType === PI) continue;
    if (isText(c)) {
      if (run) run.nodes.push(c);
      else {
        counter += 1;
        run = { num: counter, text: true, nodes: [c] };
        steps.push(run);
      }
    } else if (c.nodeType === ELEMENT) {
      counter += run ? 1 : 2;
      run = null;
      steps.push({ num: counter, text: false, nodes: [c] });
    } else {
      run = null;
    }
  }
  return steps;
}

const stepOf = (parent, child) => childSteps(parent).find((s) => s.nodes.includes(child));

/** Step numbers from `root` down to `node` (exclusive of root), or null when root is not an ancestor. */
function stepsDownTo(root, node) {
  const out = [];
  for (let n = node; n !== root; n = n.parentNode) {
    const parent = n.parentNode;
    if (!parent) return null;
    const step = stepOf(parent, n);
    if (!step) return null;
    out.push(step.num);
  }
  return out.reverse();
}

/** A DOM point as {steps, offset?} against root, or null. */
function pointToSteps(node, offset, root) {
  if (!node || !root) return null;
  if (isText(node)) {
    const parent = node.parentNode;
    if (!parent) return null;
    const steps = stepsDownTo(root, parent);
    if (!steps) return null;
    const run = stepOf(parent, node);
    if (!run) return null;
    let before = 0;
    for (const n of run.nodes) { if (n === node) break; before += n.length; }
    return { steps: [...steps, run.num], offset: offset + before };
  }
  if (node.nodeType !== ELEMENT) return null;
  const steps = stepsDownTo(root, node);
  if (!steps) return null;
  const list = childSteps(node);
  if (list.length) steps.push(list[Math.min(offset, list.length - 1)].num);
  return { steps };
}

const writeSteps = (steps, offset) => steps.map((n) => `/${n}`).join('') + (offset === undefined ? '' : `:${offset}`);

/** The anchor path of a range, or null when either end lies outside root. */
export function rangeToAnchor(startNode, startOffset, endNode, endOffset, root) {
  const a = pointToSteps(startNode, startOffset, root);
  const b = pointToSteps(endNode, endOffset, root);
  if (!a || !b) return null;
  let shared = 0;
  while (shared < a.steps.length - 1 && shared < b.steps.length - 1 && a.steps[shared] === b.steps[shared]) shared++;
  const startRest = writeSteps(a.steps.slice(shared), a.offset);
  const endRest = writeSteps(b.steps.slice(shared), b.offset);
  if (startRest === endRest) return writeSteps(a.steps, a.offset);
  return `${writeSteps(a.steps.slice(0, shared))},${startRest},${endRest}`;
}

const PART = /^((?:\/\d+(?:\[[^\]]*\])?)*)(?::(\d+))?$/;

/** Reads one part: {steps, offset?}, or null. */
function readPart(text) {
  const m = PART.exec(text);
  if (!m) return null;
  const steps = Array.from(m[1].matchAll(/\/(\d+)/g), (x) => Number(x[1]));
  return { steps, offset: m[2] === undefined ? undefined : Number(m[2]) };
}

/** Walks the steps from root: {node, offset} or null. */
function resolvePoint(root, steps, offset) {
  let node = root;
  for (let i = 0; i < steps.length; i++) {
    const step = childSteps(node).find((s) => s.num === steps[i]);
    if (!step) return null;
    if (!step.text) { node = step.nodes[0]; continue; }
    if (i !== steps.length - 1) return null;
    let rest = offset ?? 0;
    for (const n of step.nodes) {
      if (rest <= n.length) return { node: n, offset: rest };
      rest -= n.length;
    }
    const lastNode = step.nodes[step.nodes.length - 1];
    return { node: lastNode, offset: lastNode.length };
  }
  return { node, offset: 0 };
}

/** Resolves an anchor path against root: {startNode, startOffset, endNode, endOffset} or null. */
export function anchorToRange(root, path) {
  if (!root || typeof path !== 'string') return null;
  const parts = path.split(',');
  if (parts.length === 1) {
    const p = readPart(parts[0]);
    if (!p || !p.steps.length) return null;
    const pt = resolvePoint(root, p.steps, p.offset);
    return pt && { startNode: pt.node, startOffset: pt.offset, endNode: pt.node, endOffset: pt.offset };
  }
  if (parts.length !== 3) return null;
  const [shared, start, end] = parts.map(readPart);
  if (!shared || !start || !end || shared.offset !== undefined || !start.steps.length || !end.steps.length) return null;
  const a = resolvePoint(root, [...shared.steps, ...start.steps], start.offset);
  const b = resolvePoint(root, [...shared.steps, ...end.steps], end.offset);
  if (!a || !b) return null;
  return { startNode: a.node, startOffset: a.offset, endNode: b.node, endOffset: b.offset };
}
