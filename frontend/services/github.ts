// A project's link to its GitHub repository, kept by the sidecar (which talks to GitHub through
// the user's own GitHub CLI login: no token is stored here).
import { segment, sidecarFetch } from "./sidecar";

export interface GithubCliStatus {
  installed: boolean;
  authenticated: boolean;
  host: string;
  login: string;
  detail: string;
}

export interface GithubConnection {
  slug: string;
  issueLabels: string[];
  importIssues: boolean;
  commentOnStart: boolean;
  commentOnShip: boolean;
  closeOnShip: boolean;
  syncMinutes: number;
  importLimit: number;
  importedTotal: number;
  lastSyncAt: string | null;
  lastSyncDetail: string | null;
}

export interface GithubConnectionState {
  status: GithubCliStatus;
  connection: GithubConnection | null;
  detectedSlug: string | null;
}

/** What a save may change; the repository folder and slug go with every save. */
export type GithubConnectionFields = { repoPath: string; slug: string } & Partial<
  Pick<GithubConnection, "issueLabels" | "importIssues" | "commentOnStart" | "commentOnShip" | "closeOnShip" | "syncMinutes">
>;

const path = (projectId: string) => `/connections/github/${segment(projectId)}`;

export async function getGithubConnection(projectId: string, repoPath?: string): Promise<GithubConnectionState> {
  const query = repoPath ? `?repoPath=${encodeURIComponent(repoPath)}` : "";
  const reply = await sidecarFetch<Partial<GithubConnectionState>>(path(projectId) + query);
  return {
    status: { installed: false, authenticated: false, host: "", login: "", detail: "", ...reply?.status },
    connection: reply?.connection ?? null,
    detectedSlug: reply?.detectedSlug ?? null,
  };
}

export async function saveGithubConnection(projectId: string, fields: GithubConnectionFields): Promise<GithubConnection> {
  const saved = await sidecarFetch<GithubConnection>(path(projectId), {
    method: "PUT",
    body: JSON.stringify({ workspaceId: projectId, ...fields }),
  });
  if (!saved) throw new Error("The sidecar saved the GitHub connection but sent nothing back.");
  return saved;
}

export async function removeGithubConnection(projectId: string): Promise<void> {
  await sidecarFetch(path(projectId), { method: "DELETE" });
}

export async function syncGithubConnection(projectId: string): Promise<{ ok: boolean; detail: string }> {
  const reply = await sidecarFetch<{ ok?: unknown; detail?: unknown }>(`${path(projectId)}/sync`, { method: "POST" });
  return { ok: reply?.ok === true, detail: typeof reply?.detail === "string" ? reply.detail : "" };
}
