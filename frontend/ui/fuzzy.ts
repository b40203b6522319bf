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

/** Whether position `i` starts a word: after a separator, or a capital after a small letter. */
function isWordStart(lower: string, text: string, camel: boolean, i: number): boolean {
  if (i === 0 || SEPARATORS.has(lower[i - 1])) return true;
  if (!camel) return false;
  const c = text.charCodeAt(i);
  const before = text.charCodeAt(i - 1);
  return c >= 65 && c <= 90 && before >= 97 && before <= 122;
}

function subsequenceScore(query: string, lower: string, text: string, camel: boolean, preferWordStarts: boolean): number | null {
  let score = 0;
  let previous = -1;
  for (let k = 0; k < query.length; k++) {
    const c = query[k];
    let pos = -1;
    if (preferWordStarts) {
      if (lower[previous + 1] === c) pos = previous + 1;
      else {
        for (let at = lower.indexOf(c, previous + 1); at >= 0; at = lower.indexOf(c, at + 1)) {
          if (isWordStart(lower, text, camel, at)) {
            pos = at;
            break;
          }
        }
      }
    }
    if (pos < 0) pos = lower.indexOf(c, previous + 1);
    if (pos < 0) return null;
    score += CHAR_SCORE;
    if (isWordStart(lower, text, camel, pos)) score += WORD_START_BONUS;
    if (k === 0) score -= Math.min(pos, FIRST_POSITION_CAP) / 2;
    else if (pos === previous + 1) score += ADJACENCY_BONUS;
    else score -= Math.min(pos - previous - 1, GAP_PENALTY_CAP);
    previous = pos;
  }
  return score;
}

function substringScore(query: string, lower: string, text: string, camel: boolean): number | null {
  let pos = lower.indexOf(query);
  if (pos < 0) return null;
  if (!isWordStart(lower, text, camel, pos)) {
    for (let at = lower.indexOf(query, pos + 1); at >= 0; at = lower.indexOf(query, at + 1)) {
      if (isWordStart(lower, text, camel, at)) {
        pos = at;
        break;
      }
    }
  }
  const n = query.length;
  let score = n * CHAR_SCORE + (n - 1) * ADJACENCY_BONUS + SUBSTRING_BONUS;
  if (isWordStart(lower, text, camel, pos)) score += WORD_START_BONUS;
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
  // Most candidates fail the plain walk; find that out before scoring.
  for (let k = 0, at = -1; k < query.length; k++) if ((at = lowerText.indexOf(query[k], at + 1)) < 0) return null;
  // Capitals mark a word start only when lower-casing kept every position where it was.
  const camel = lowerText.length === text.length;
  const plain = subsequenceScore(query, lowerText, text, camel, false);
  if (plain === null) return null;
  const best = Math.max(
    plain,
    subsequenceScore(query, lowerText, text, camel, true) ?? -Infinity,
    substringScore(query, lowerText, text, camel) ?? -Infinity,
  );
  return best - Math.min(lowerText.length * LENGTH_PENALTY_PER_CHAR, LENGTH_PENALTY_CAP);
}

/**
 * Items with their texts lower-cased once, for ranking them again at every keystroke. It also
 * remembers which items the last query matched: a query that extends it can only match among those.
 */
export interface FuzzyPrepared<T> {
  readonly items: readonly T[];
  readonly texts: readonly string[];
  readonly lowers: readonly string[];
  last: { query: string; matches: number[] } | null;
}

export function prepareFuzzy<T>(items: readonly T[], textOf: (item: T) => string): FuzzyPrepared<T> {
  const texts = items.map(textOf);
  return { items, texts, lowers: texts.map((t) => t.toLowerCase()), last: null };
}

/** Ranks the prepared items that match, best first; equal scores keep the given order. */
export function fuzzyRank<T>(query: string, prepared: FuzzyPrepared<T>, limit?: number): T[] {
  const q = normalizeQuery(query);
  const { items, texts, lowers } = prepared;
  const last = prepared.last;
  // Every match of a longer query also matches the query it extends (same letters, in order).
  const pool = last !== null && q.startsWith(last.query) ? last.matches : null;
  const count = pool ? pool.length : items.length;
  const matches: number[] = [];
  const scores: number[] = [];
  for (let n = 0; n < count; n++) {
    const index = pool ? pool[n] : n;
    const score = fuzzyScore(q, lowers[index], texts[index]);
    if (score === null) continue;
    matches.push(index);
    scores.push(score);
  }
  prepared.last = { query: q, matches };
  let keep = matches.length;
  if (typeof limit === "number" && Number.isFinite(limit)) keep = Math.min(keep, Math.max(0, Math.floor(limit)));
  // Positions into `matches` (which is in the given order), best first; ties keep that order.
  const better = (a: number, b: number) => scores[a] > scores[b] || (scores[a] === scores[b] && a < b);
  let order: number[];
  if (keep * 4 >= matches.length) {
    order = matches.map((_, i) => i).sort((a, b) => scores[b] - scores[a] || a - b);
  } else {
    // Only the best few are shown: keep them sorted as they come rather than sorting every match.
    order = [];
    for (let i = 0; i < matches.length; i++) {
      if (order.length === keep && !better(i, order[keep - 1])) continue;
      let lo = 0;
      let hi = order.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (better(order[mid], i)) lo = mid + 1;
        else hi = mid;
      }
      order.splice(lo, 0, i);
      if (order.length > keep) order.pop();
    }
  }
  const out: T[] = new Array<T>(keep);
  for (let i = 0; i < keep; i++) out[i] = items[matches[order[i]]];
  return out;
}

/** Ranks the items that match, best first; equal scores keep the given order. */
export function fuzzyFilter<T>(query: string, items: readonly T[], textOf: (item: T) => string, limit?: number): T[] {
  return fuzzyRank(query, prepareFuzzy(items, textOf), limit);
}
