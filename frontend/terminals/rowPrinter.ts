// xterm.js prints a run of characters in one loop that also moves to the next row when a
// character does not fit. In WebKit's JavaScript engine, once that wrap has run (any line wider
// than the pane), the optimising compiler keeps it inside the loop, and from then on every
// character costs more: a 64 MiB flood after one wrapped line took about 1.25x as long as
// without it, up to 1.7x in some runs. This prints the same way, but its loop over characters
// stops where the row ends; the loop around it wraps and starts it again, so the loop over
// characters never holds the wrap.
//
// It replaces the widget's print only on the xterm.js it was written from (5.5.0) and leaves any
// other version as it is. Its tests feed the same input to a widget with it and one without and
// compare every cell, and hold the code of the print it mirrors.
import type { Terminal } from "@xterm/xterm";
import { version as bundledVersion } from "@xterm/xterm/package.json";

/** The parts of xterm.js's buffer row that printing uses. */
interface Row {
  isWrapped: boolean;
  getWidth(x: number): number;
  hasContent(x: number): number;
  setCellFromCodepoint(x: number, code: number, width: number, attr: unknown): void;
  addCodepointToCell(x: number, code: number, width: number): void;
  insertCells(x: number, count: number, fill: unknown): void;
  copyCellsFrom(source: Row, sourceCol: number, destCol: number, length: number, reverse: boolean): void;
}

/** The parts of xterm.js's input handler that printing uses. */
interface InputHandler {
  print(data: Uint32Array, start: number, end: number): void;
  _activeBuffer: {
    x: number;
    y: number;
    ybase: number;
    scrollBottom: number;
    lines: { get(index: number): Row };
    getNullCell(attr: unknown): unknown;
  };
  _bufferService: { cols: number; rows: number; scroll(eraseAttr: unknown, isWrapped?: boolean): void };
  _charsetService: { charset: Record<string, string> | undefined };
  _optionsService: { rawOptions: { screenReaderMode: boolean } };
  _coreService: { decPrivateModes: { wraparound: boolean }; modes: { insertMode: boolean } };
  _curAttrData: unknown;
  _dirtyRowTracker: { markDirty(y: number): void };
  _parser: { precedingJoinState: number };
  _unicodeService: { charProperties(code: number, preceding: number): number };
  _onA11yChar: { fire(text: string): void };
  _oscLinkService: { addLineToLink(linkId: number, y: number): void };
  _getCurrentLinkId(): number;
  _eraseAttrData(): unknown;
}

/** Where xterm.js's character properties keep a character's width and whether it joins the one before. */
const widthOf = (properties: number): number => (properties >> 1) & 3;
const joinsOf = (properties: number): boolean => (properties & 1) !== 0;
// An empty cell, as xterm.js writes one.
const NULL_CELL_CODE = 0;
const NULL_CELL_WIDTH = 1;

/** The xterm.js whose print this one mirrors; any other is left as it is. */
export const MIRRORED_VERSION = "5.5.0";

const USED_MEMBERS = [
  "_activeBuffer",
  "_bufferService",
  "_charsetService",
  "_optionsService",
  "_coreService",
  "_dirtyRowTracker",
  "_parser",
  "_unicodeService",
  "_onA11yChar",
  "_oscLinkService",
];

function inputHandlerOf(term: Terminal, version: string): InputHandler | null {
  if (version !== MIRRORED_VERSION) return null;
  const handler = (term as unknown as { _core?: { _inputHandler?: InputHandler } })._core?._inputHandler;
  if (!handler || typeof handler.print !== "function" || typeof handler._getCurrentLinkId !== "function") return null;
  return USED_MEMBERS.every((name) => (handler as unknown as Record<string, unknown>)[name]) ? handler : null;
}

/**
 * Replaces the widget's print with the row printer; false, with the widget unchanged, on another
 * xterm.js (`version` is the one bundled).
 */
export function installRowPrinter(term: Terminal, version: string = bundledVersion): boolean {
  const handler = inputHandlerOf(term, version);
  if (!handler) return false;
  // The parser calls the handler's print as a method: this one takes its place on the handler, so
  // that it runs with the handler as `this` and costs no call more than xterm.js's own.
  handler.print = printByRows;
  return true;
}

// xterm.js's own conversion: a code point past U+FFFF becomes its surrogate pair.
function textOf(codePoint: number): string {
  if (codePoint > 0xffff) {
    const offset = codePoint - 0x10000;
    return String.fromCharCode((offset >> 10) + 0xd800) + String.fromCharCode((offset % 0x400) + 0xdc00);
  }
  return String.fromCharCode(codePoint);
}

/**
 * xterm.js's print, with the wrap moved out of the loop over characters: the inner loop stops at
 * a character that does not fit; the outer one moves to the next row, writes that character there
 * and starts the inner loop again after it. Writing a character is one function both call; the
 * engine inlines it into the inner loop.
 */
function printByRows(this: InputHandler, data: Uint32Array, start: number, end: number): void {
  const charset = this._charsetService.charset;
  const screenReaderMode = this._optionsService.rawOptions.screenReaderMode;
  const cols = this._bufferService.cols;
  const wraparoundMode = this._coreService.decPrivateModes.wraparound;
  const insertMode = this._coreService.modes.insertMode;
  const curAttr = this._curAttrData;
  let row = this._activeBuffer.lines.get(this._activeBuffer.ybase + this._activeBuffer.y);

  this._dirtyRowTracker.markDirty(this._activeBuffer.y);

  // A character written over the second cell of a wide one clears the wide one.
  if (this._activeBuffer.x && end - start > 0 && row.getWidth(this._activeBuffer.x - 1) === 2) {
    row.setCellFromCodepoint(this._activeBuffer.x - 1, 0, 1, curAttr);
  }

  let joinState = this._parser.precedingJoinState;
  for (let pos = start; ;) {
    // The character that did not fit at the row's end, written at the start of the next row.
    let wrapped = false;
    let wrappedCode = 0;
    let wrappedWidth = 0;
    let wrappedOldWidth = 0;
    let wrappedJoins = false;
    for (; pos < end; ++pos) {
      let code = data[pos];
      // Character sets only replace ASCII.
      if (code < 127 && charset) {
        const ch = charset[String.fromCharCode(code)];
        if (ch) code = ch.charCodeAt(0);
      }
      const currentInfo = this._unicodeService.charProperties(code, joinState);
      const chWidth = widthOf(currentInfo);
      const shouldJoin = joinsOf(currentInfo);
      const oldWidth = shouldJoin ? widthOf(joinState) : 0;
      joinState = currentInfo;

      if (screenReaderMode) this._onA11yChar.fire(textOf(code));
      if (this._getCurrentLinkId()) {
        this._oscLinkService.addLineToLink(this._getCurrentLinkId(), this._activeBuffer.ybase + this._activeBuffer.y);
      }

      if (this._activeBuffer.x + chWidth - oldWidth > cols) {
        if (wraparoundMode) {
          wrapped = true;
          wrappedCode = code;
          wrappedWidth = chWidth;
          wrappedOldWidth = oldWidth;
          wrappedJoins = shouldJoin;
          break;
        }
        this._activeBuffer.x = cols - 1;
        // A wide character that does not fit in the last cell is dropped.
        if (chWidth === 2) continue;
      }
      writeCell(this, row, code, chWidth, oldWidth, shouldJoin, cols, insertMode, curAttr);
    }
    if (!wrapped) break;
    row = wrapToNextRow(this, row, wrappedOldWidth, cols, curAttr);
    writeCell(this, row, wrappedCode, wrappedWidth, wrappedOldWidth, wrappedJoins, cols, insertMode, curAttr);
    pos++;
  }
  this._parser.precedingJoinState = joinState;

  // A character written over the first cell of a wide one clears the wide one's second cell.
  if (this._activeBuffer.x < cols && end - start > 0 && row.getWidth(this._activeBuffer.x) === 0 && !row.hasContent(this._activeBuffer.x)) {
    row.setCellFromCodepoint(this._activeBuffer.x, 0, 1, curAttr);
  }

  this._dirtyRowTracker.markDirty(this._activeBuffer.y);
}

/** Writes one character at the cursor and moves the cursor past it. */
function writeCell(
  h: InputHandler,
  row: Row,
  code: number,
  chWidth: number,
  oldWidth: number,
  shouldJoin: boolean,
  cols: number,
  insertMode: boolean,
  curAttr: unknown,
): void {
  const buffer = h._activeBuffer;
  // A combining character joins the cell before the cursor (never at the row's start, as it
  // follows a character that took a cell).
  if (shouldJoin && buffer.x) {
    // After a wide character the cell before the cursor is its empty second cell.
    const offset = row.getWidth(buffer.x - 1) ? 1 : 2;
    row.addCodepointToCell(buffer.x - offset, code, chWidth);
    for (let delta = chWidth - oldWidth; --delta >= 0;) {
      row.setCellFromCodepoint(buffer.x++, 0, 0, curAttr);
    }
    return;
  }

  if (insertMode) {
    row.insertCells(buffer.x, chWidth - oldWidth, buffer.getNullCell(curAttr));
    // A wide character shifted into the last cell does not fit there and is cleared.
    if (row.getWidth(cols - 1) === 2) {
      row.setCellFromCodepoint(cols - 1, NULL_CELL_CODE, NULL_CELL_WIDTH, curAttr);
    }
  }

  row.setCellFromCodepoint(buffer.x++, code, chWidth, curAttr);

  // The cells a wide character covers after its first hold nothing and have no width.
  for (let cell = chWidth; cell > 1; cell--) {
    row.setCellFromCodepoint(buffer.x++, 0, 0, curAttr);
  }
}

/**
 * Moves the cursor to the start of the next row (scrolling at the region's bottom) and returns
 * that row; `oldWidth` is the width of a character at the old row's end that the next one joins.
 */
function wrapToNextRow(h: InputHandler, oldRow: Row, oldWidth: number, cols: number, curAttr: unknown): Row {
  const buffer = h._activeBuffer;
  let oldCol = buffer.x - oldWidth;
  buffer.x = oldWidth;
  buffer.y++;
  if (buffer.y === buffer.scrollBottom + 1) {
    buffer.y--;
    h._bufferService.scroll(h._eraseAttrData(), true);
  } else {
    if (buffer.y >= h._bufferService.rows) buffer.y = h._bufferService.rows - 1;
    // The row already exists (the first screen, say): it now continues the one above.
    buffer.lines.get(buffer.ybase + buffer.y).isWrapped = true;
  }
  const row = buffer.lines.get(buffer.ybase + buffer.y);
  // A character that joins one at the old row's end (it widens it) takes that one along.
  if (oldWidth > 0 && typeof row.copyCellsFrom === "function") {
    row.copyCellsFrom(oldRow, oldCol, 0, oldWidth, false);
  }
  // The cells left over at the old row's end are cleared.
  while (oldCol < cols) {
    oldRow.setCellFromCodepoint(oldCol++, 0, 1, curAttr);
  }
  return row;
}
