// The Connections page's texts and choices for a project's GitHub link: the account line, the
// linked repository's line, the page's status line and the repository a save goes to.
import { formatAgo } from "../../state/format";

/** What the sidecar says of the user's GitHub CLI. */
export interface CliFacts {
  installed: boolean;
  authenticated: boolean;
  host: string;
  login: string;
  detail: string;
}

/** What the page shows of a saved link. */
export interface LinkFacts {
  slug: string;
  importedTotal: number;
  lastSyncAt: string | null;
  lastSyncDetail: string | null;
}

/** The CLI is there and signed in: only then can a repository be linked or synced. */
export function githubReady(status: CliFacts | null): boolean {
  return !!status?.installed && !!status.authenticated;
}

export function accountText(loading: boolean, status: CliFacts | null): string {
  if (loading) return "Checking…";
  if (status && githubReady(status)) return `Signed in to ${status.host || "github.com"}${status.login ? ` as ${status.login}` : ""}.`;
  return status?.detail || "Couldn't reach the GitHub CLI.";
}

export function connectedText(link: LinkFacts, now: number = Date.now()): string {
  let text = `${link.slug} · ${link.importedTotal} ${link.importedTotal === 1 ? "spec" : "specs"} imported`;
  if (link.lastSyncAt) text += ` · last sync ${formatAgo(link.lastSyncAt, now)}`;
  if (link.lastSyncDetail) text += ` — ${link.lastSyncDetail}`;
  return text;
}

export function repositoryHelp(detectedSlug: string | null): string {
  return detectedSlug
    ? `Detected ${detectedSlug} from this project's git remote.`
    : "No GitHub remote detected — type the owner/repo this project belongs to.";
}

/** The page's one status line: an error wins over a note; nothing when both are empty. */
export function statusLine(error: string, info: string): { mark: string; text: string; bad: boolean } | null {
  if (error) return { mark: "○", text: error, bad: true };
  if (info) return { mark: "●", text: info, bad: false };
  return null;
}

/** The repository a save goes to: the one typed for this change, else the linked one, else the box's text. */
export function slugToSave(changed: string | undefined, linked: string | undefined, typed: string): string {
  return (changed ?? linked ?? typed).trim();
}
