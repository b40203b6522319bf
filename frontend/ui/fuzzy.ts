// The program's own fuzzy matcher, shared by the command palette and the prompt library. Its
// constants decide the ranking users see, so they are fixed here rather than left to a library.

const CHAR_SCORE = 10;
const WORD_START_BONUS = 12;
const ADJACENCY_BONUS = 8;
const SUBSTRING_BONUS = 30;
const START_OF_TEXT_BONUS = 40;
const WHOLE_TEXT_BONUS = 20;
const GAP_PENALTY_CAP = 10;
const FIRST_POSITION_CAP = 10;
const LENGTH_PENALTY_PER_CHAR = 0.1;
const LENGTH_PENALTY_CAP = 20;

const SEPARATORS = new Set([" ", "\t", "-", "_", "/", "\\", ".", ":"]);

/** Blanks anywhere are dropped ('ab cd' searches as 'abcd') and case is ignored. */
export function normalizeQuery(query: string): string {
  return query.replace(/\s+/g, "").toLowerCase();
}

function wordStartTest(lower: string, text: string): (i: number) => boolean {
  // Capitals mark a word start only when lower-casing kept every position where it was.
  const camel = lower.length === text.length;
  return (i) => {
    if (i === 0 || SEPARATORS.has(lower[i - 1])) return true;
    if (!camel) return false;
    const c = text.charCodeAt(i);
    const before = text.charCodeAt(i - 1);
    return c >= 65 && c <= 90 && before >= 97 && before <= 122;
  };
}

function subsequenceScore(query: string, lower: string, isWordStart: (i: number) => boolean, preferWordStarts: boolean): number | null {
  let score = 0;
  let previous = -1;
  for (let k = 0; k < query.length; k++) {
    const c = query[k];
    let pos = -1;
    if (preferWordStarts) {
      if (lower[previous + 1] === c) pos = previous + 1;
      else {
        for (let at = lower.indexOf(c, previous + 1); at >= 0; at = lower.indexOf(c, at + 1)) {
          if (isWordStart(at)) {
            pos = at;
            break;
          }
        }
      }
    }
    if (pos < 0) pos = lower.indexOf(c, previous + 1);
    if (pos < 0) return null;
    score += CHAR_SCORE;
    if (isWordStart(pos)) score += WORD_START_BONUS;
    if (k === 0) score -= Math.min(pos, FIRST_POSITION_CAP) / 2;
    else if (pos === previous + 1) score += ADJACENCY_BONUS;
    else score -= Math.min(pos - previous - 1, GAP_PENALTY_CAP);
    previous = pos;
  }
  return score;
}

function substringScore(query: string, lower: string, isWordStart: (i: number) => boolean): number | null {
  let pos = lower.indexOf(query);
  if (pos < 0) return null;
  if (!isWordStart(pos)) {
    for (let at = lower.indexOf(query, pos + 1); at >= 0; at = lower.indexOf(query, at + 1)) {
      if (isWordStart(at)) {
        pos = at;
        break;
      }
    }
  }
  const n = query.length;
  let score = n * CHAR_SCORE + (n - 1) * ADJACENCY_BONUS + SUBSTRING_BONUS;
  if (isWordStart(pos)) score += WORD_START_BONUS;
  if (pos === 0) {
    score += START_OF_TEXT_BONUS;
    if (n === lower.length) score += WHOLE_TEXT_BONUS;
  }
  return score - Math.min(pos, FIRST_POSITION_CAP) / 2;
}

/** The score of an already normalised query against one text; null when it does not match. */
export function fuzzyScore(query: string, lowerText: string, text: string): number | null {
  if (query === "") return 0;
  if (query.length > lowerText.length) return null;
  // Most candidates fail the plain walk; find that out before building anything for scoring.
  for (let k = 0, at = -1; k < query.length; k++) if ((at = lowerText.indexOf(query[k], at + 1)) < 0) return null;
  const isWordStart = wordStartTest(lowerText, text);
  const plain = subsequenceScore(query, lowerText, isWordStart, false);
  if (plain === null) return null;
  const best = Math.max(
    plain,
    subsequenceScore(query, lowerText, isWordStart, true) ?? -Infinity,
    substringScore(query, lowerText, isWordStart) ?? -Infinity,
  );
  return best - Math.min(lowerText.length * LENGTH_PENALTY_PER_CHAR, LENGTH_PENALTY_CAP);
}

/** Ranks the items that match, best first; equal scores keep the given order. */
export function fuzzyFilter<T>(query: string, items: readonly T[], textOf: (item: T) => string, limit?: number): T[] {
  const q = normalizeQuery(query);
  const scored: { item: T; index: number; score: number }[] = [];
  items.forEach((item, index) => {
    const text = textOf(item);
    const score = fuzzyScore(q, text.toLowerCase(), text);
    if (score !== null) scored.push({ item, index, score });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  const ranked = scored.map((s) => s.item);
  if (typeof limit !== "number" || !Number.isFinite(limit)) return ranked;
  return ranked.slice(0, Math.max(0, Math.floor(limit)));
}
