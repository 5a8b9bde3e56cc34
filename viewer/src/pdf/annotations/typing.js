// A free-text box the reader is typing in. pdf.js takes a box's text and size in only when the box is
// committed, which ends the typing (and an input method's composition); a save in between reads what
// the box shows instead, touching neither the box nor the focus.
import { PDF_MODE } from '../rules.js';

const EOL = /\r\n?|\n/g;

/** Whether `editor` is a free-text box being typed in. */
export const isBeingTyped = (editor) => editor?.mode === PDF_MODE.FREETEXT && !!editor.isInEditMode?.() && !!editor.editorDiv;

/**
 * The text of a box's editable element, read as pdf.js reads it when the box is committed: adjacent
 * text runs are one line, a line break right after text adds none, every other child is one line.
 */
export function typedText(div) {
  const lines = [];
  let prev = null;
  for (const child of div.childNodes) {
    const isText = child.nodeType === Node.TEXT_NODE;
    if (isText && !child.nodeValue) continue;
    const text = (isText ? child.nodeValue : child.innerText ?? child.textContent ?? '').replace(EOL, '');
    if (isText && prev?.nodeType === Node.TEXT_NODE) lines[lines.length - 1] += text;
    else if (prev?.nodeType === Node.TEXT_NODE && child.nodeName === 'BR') continue;
    else lines.push(text);
    prev = child;
  }
  return lines.join('\n').trimEnd().replaceAll('\xa0', ' ');
}

/** The box's rectangle in PDF coordinates at the size it is shown, or null when it is not laid out. */
export function typedRect(editor) {
  const box = editor.div?.getBoundingClientRect?.();
  const [parentWidth, parentHeight] = editor.parentDimensions ?? [];
  if (!box || !(box.width > 0) || !(box.height > 0) || !(parentWidth > 0) || !(parentHeight > 0)) return null;
  const turned = editor.rotation % 180 !== editor.parentRotation % 180;
  const kept = [editor.width, editor.height];
  editor.width = (turned ? box.height : box.width) / parentWidth;
  editor.height = (turned ? box.width : box.height) / parentHeight;
  try {
    return editor.getPDFRect();
  } finally {
    [editor.width, editor.height] = kept;
  }
}

/** pdf.js's record of a box being typed in, with the text and size it shows. */
export function asTyped(editor, record) {
  return { ...record, value: typedText(editor.editorDiv), rect: typedRect(editor) ?? record.rect };
}
