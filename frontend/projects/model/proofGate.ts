// Pure rules of the project settings' General tab: the check commands a project suggests, the
// daily cap typed by the user and the days of the spend chart.
export { formatCheckDuration } from "./checkRun";

/** How long a check started from the settings may run: 15 minutes. */
export const SETTINGS_CHECK_TIMEOUT_SECS = 900;
/** How often the proof gate hands a failing check back to the agent. */
export const PROOF_GATE_RETRIES = 3;
export const BUDGET_MAX_USD = 10_000;
export const BUDGET_CHART_DAYS = 14;

/** The package's scripts (name → command); empty for anything but an object of scripts. */
export function packageScripts(text: string | null | undefined): Map<string, string> {
  const scripts = new Map<string, string>();
  if (!text) return scripts;
  let doc: unknown;
  try {
    doc = JSON.parse(text.replace(/^\uFEFF/, ""));
  } catch {
    return scripts;
  }
  if (!doc || typeof doc !== "object" || Array.isArray(doc)) return scripts;
  const member = (doc as Record<string, unknown>).scripts;
  if (!member || typeof member !== "object" || Array.isArray(member)) return scripts;
  for (const [name, command] of Object.entries(member)) {
    if (name !== "__proto__" && typeof command === "string") scripts.set(name, command);
  }
  return scripts;
}

const NPM_CHECKS = ["test", "typecheck", "lint", "build"];
const FILE_CHECKS: [string, string][] = [
  ["cargo.toml", "cargo test"],
  ["pyproject.toml", "pytest"],
  ["go.mod", "go test ./..."],
];

/** Commands worth offering as the check, from package.json and the names of the folder's files. */
export function detectCheckCommands(packageText: string | null | undefined, fileNames: readonly string[]): string[] {
  const scripts = packageScripts(packageText);
  const found = NPM_CHECKS.filter((name) => scripts.has(name)).map((name) => (name === "test" ? "npm test" : `npm run ${name}`));
  const lower = new Set(fileNames.map((name) => name.toLowerCase()));
  for (const [file, command] of FILE_CHECKS) if (lower.has(file)) found.push(command);
  return found;
}

export type CapInput =
  | { kind: "clear" }
  | { kind: "invalid" }
  /**
   * `cap` is null when the amount was 0 (no cap); `text` is what the field shows afterwards, and
   * `note` says why it is not what was typed (null when it is).
   */
  | { kind: "set"; cap: number | null; text: string; note: string | null };

/** Reads the daily cap field: blank clears it, a finite amount ≥ 0 is capped and rounded to cents. */
export function readCapInput(raw: string): CapInput {
  const text = raw.trim();
  if (!text) return { kind: "clear" };
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0) return { kind: "invalid" };
  const cents = Math.round(Math.min(value, BUDGET_MAX_USD) * 100) / 100;
  if (cents === 0) return { kind: "set", cap: null, text: "", note: value > 0 ? "Less than a cent — no cap is set." : null };
  const note =
    value > BUDGET_MAX_USD
      ? `The cap is at most ${formatUsd(BUDGET_MAX_USD)} — ${formatUsd(BUDGET_MAX_USD)} is set.`
      : cents !== value
        ? `Rounded to the cent — ${formatUsd(cents)} is set.`
        : null;
  return { kind: "set", cap: cents, text: String(cents), note };
}

/** The stored cap, when it is one. */
export function capOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

export function formatUsd(amount: number): string {
  return `$${amount.toFixed(2)}`;
}

export interface SpendDay {
  key: string;
  date: Date;
  amount: number;
}

function localKey(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/**
 * The chart's days, oldest first and ending today. Stepping back whole days from local noon keeps
 * every step inside its own calendar day across a daylight-saving change.
 */
export function spendDays(ledger: Record<string, unknown> | undefined, now: Date, days = BUDGET_CHART_DAYS): SpendDay[] {
  const noon = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12).getTime();
  const out: SpendDay[] = [];
  for (let back = days - 1; back >= 0; back--) {
    const date = new Date(noon - back * 86_400_000);
    const key = localKey(date);
    const raw = ledger?.[key];
    const amount = typeof raw === "number" && Number.isFinite(raw) && raw > 0 ? raw : 0;
    out.push({ key, date, amount });
  }
  return out;
}
