// The "Connections" settings page: links the open project to its GitHub repository through the
// sidecar, which uses the user's own GitHub CLI login. Every failure lands on the page's status
// line; the page never retries by itself.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  getGithubConnection,
  removeGithubConnection,
  saveGithubConnection,
  syncGithubConnection,
  type GithubCliStatus,
  type GithubConnection,
  type GithubConnectionFields,
} from "../../services/github";
import { formatAgo } from "../../state/format";
import { useActiveProject } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { SettingRow, SettingSwitch, SettingsGroup, SettingsPage } from "../../ui/settings-blocks";
import { labelsChanged, parseLabels, SYNC_CADENCES, type ConnectionOp } from "./connection-rules";
import "./connections.css";

type Change = Omit<Partial<GithubConnectionFields>, "repoPath">;
type SwitchField = "importIssues" | "commentOnStart" | "commentOnShip" | "closeOnShip";

const SUBTITLE = "Link a project to the services its work already lives in — issues in, progress out.";
const errorMessage = (e: unknown) => (e instanceof Error ? e.message : String(e));

function accountText(loading: boolean, status: GithubCliStatus | null, ready: boolean): string {
  if (loading) return "Checking…";
  if (ready && status) return `Signed in to ${status.host || "github.com"}${status.login ? ` as ${status.login}` : ""}.`;
  return status?.detail || "Couldn't reach the GitHub CLI.";
}

function connectedText(link: GithubConnection): string {
  let text = `${link.slug} · ${link.importedTotal} ${link.importedTotal === 1 ? "spec" : "specs"} imported`;
  if (link.lastSyncAt) text += ` · last sync ${formatAgo(link.lastSyncAt)}`;
  if (link.lastSyncDetail) text += ` — ${link.lastSyncDetail}`;
  return text;
}

export function ConnectionsSettings() {
  const project = useActiveProject();
  const projectId = project?.id ?? null;
  const projectPath = project?.path ?? "";

  const [status, setStatus] = useState<GithubCliStatus | null>(null);
  const [link, setLink] = useState<GithubConnection | null>(null);
  const [detectedSlug, setDetectedSlug] = useState<string | null>(null);
  const [repoInput, setRepoInput] = useState("");
  const [labelsInput, setLabelsInput] = useState("");
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<ConnectionOp | null>(null);
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");

  // Answers for a project that is no longer the open one, or for a page that has gone, are dropped.
  const current = useRef<string | null>(null);
  current.current = projectId;
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const stillFor = useCallback((id: string) => mounted.current && current.current === id, []);

  const fillInputs = (saved: GithubConnection | null, detected: string | null) => {
    setRepoInput(saved?.slug ?? detected ?? "");
    setLabelsInput((saved?.issueLabels ?? []).join(", "));
  };

  // A reload after a sync keeps the sync's error on the line; every other load starts clean.
  const load = useCallback(
    async (keepError = false) => {
      if (projectId === null) {
        setLoading(false);
        return;
      }
      const id = projectId;
      setLoading(true);
      if (!keepError) setError("");
      try {
        const reply = await getGithubConnection(id, projectPath);
        if (!stillFor(id)) return;
        setStatus(reply.status);
        setLink(reply.connection);
        setDetectedSlug(reply.detectedSlug);
        fillInputs(reply.connection, reply.detectedSlug);
      } catch (e) {
        if (stillFor(id)) setError(errorMessage(e));
      } finally {
        if (stillFor(id)) setLoading(false);
      }
    },
    [projectId, projectPath, stillFor],
  );

  useEffect(() => {
    void load();
  }, [load]);

  if (project === null) {
    return (
      <SettingsPage title="Connections" subtitle={SUBTITLE}>
        <SettingsGroup title="GitHub">
          <EmptyState
            icon="nodes"
            title="Open a project first"
            body="Open the project you want to connect to GitHub, then come back to this page."
          />
        </SettingsGroup>
      </SettingsPage>
    );
  }
  const id = project.id;

  const ready = !!status?.installed && !!status.authenticated;
  const factory = project.type === "factory";
  const locked = busy !== null;

  const run = async (op: ConnectionOp, work: () => Promise<void>) => {
    setBusy(op);
    setInfo("");
    setError("");
    try {
      await work();
    } catch (e) {
      if (stillFor(id)) setError(errorMessage(e));
    } finally {
      if (stillFor(id)) setBusy(null);
    }
  };

  const save = (op: ConnectionOp, change: Change) =>
    run(op, async () => {
      const slug = (change.slug ?? link?.slug ?? repoInput).trim();
      const saved = await saveGithubConnection(id, { ...change, repoPath: project.path, slug });
      if (!stillFor(id)) return;
      setLink(saved);
      fillInputs(saved, detectedSlug);
    });

  const syncNow = () =>
    run("sync", async () => {
      const result = await syncGithubConnection(id);
      if (!stillFor(id)) return;
      setInfo(result.detail);
      if (!result.ok) setError(result.detail);
      await load(true);
    });

  const disconnect = () =>
    run("disconnect", async () => {
      await removeGithubConnection(id);
      if (!stillFor(id)) return;
      setLink(null);
      setInfo("Disconnected. Specs already imported keep their issue links.");
    });

  const saveLabels = () => {
    if (!link) return;
    const labels = parseLabels(labelsInput);
    if (labelsChanged(labels, link.issueLabels)) void save("labels", { issueLabels: labels });
  };

  const toggle = (field: SwitchField, label: string, extraDisabled = false) => (
    <SettingSwitch
      label={label}
      checked={!!link?.[field]}
      disabled={locked || extraDisabled}
      onChange={(value) => void save(field, { [field]: value })}
    />
  );

  const repoTrimmed = repoInput.trim();
  const line = error ? { mark: "○", text: error, bad: true } : info ? { mark: "●", text: info, bad: false } : null;

  return (
    <SettingsPage title="Connections" subtitle={SUBTITLE}>
      <SettingsGroup title="GitHub">
        <SettingRow label="Account" help={accountText(loading, status, ready)}>
          <span className={`connection-dot ${ready ? "on" : "off"}`} role="img" aria-label={ready ? "Connected" : "Not connected"} />
          <Button size="sm" icon="refresh" disabled={loading || locked} onClick={() => void load()}>
            Check again
          </Button>
        </SettingRow>
        <SettingRow
          label={`Repository for “${project.name}”`}
          help={
            detectedSlug
              ? `Detected ${detectedSlug} from this project's git remote.`
              : "No GitHub remote detected — type the owner/repo this project belongs to."
          }
        >
          <input
            className="settings-input"
            placeholder="owner/repo"
            aria-label="GitHub repository"
            value={repoInput}
            disabled={locked}
            onChange={(e) => setRepoInput(e.target.value)}
          />
          {link ? (
            <Button size="sm" disabled={locked || repoTrimmed === link.slug} onClick={() => void save("slug", { slug: repoInput })}>
              Update
            </Button>
          ) : (
            <Button
              size="sm"
              variant="primary"
              disabled={locked || repoTrimmed === "" || !ready}
              onClick={() => void save("connect", { slug: repoInput })}
            >
              Connect
            </Button>
          )}
        </SettingRow>
        {link && (
          <SettingRow label="Connected" help={connectedText(link)}>
            <Button size="sm" icon="trash" disabled={locked} onClick={() => void disconnect()}>
              Disconnect
            </Button>
          </SettingRow>
        )}
        {line && (
          <p className={`connection-status${line.bad ? " bad" : ""}`} role="status">
            {line.mark} {line.text}
          </p>
        )}
      </SettingsGroup>
      {link && (
        <>
          <SettingsGroup
            title="Issues in"
            description={
              factory
                ? "Open issues arrive in this project's Inbox as specs, one per issue."
                : "Importing issues needs a Revu Didarev workspace for this repository; this project is not one."
            }
          >
            <SettingRow label="Import open issues as specs">
              {toggle("importIssues", "Import open issues as specs", !ready || !factory)}
            </SettingRow>
            <SettingRow label="Only these labels">
              <input
                className="settings-input"
                placeholder="halvex, bug"
                aria-label="Only these labels"
                value={labelsInput}
                disabled={locked}
                onChange={(e) => setLabelsInput(e.target.value)}
                onBlur={saveLabels}
              />
            </SettingRow>
            <SettingRow label="Check for new issues" help={`How often Halvex looks. Each sync imports at most ${link.importLimit} issues.`}>
              <select
                className="settings-input connection-cadence"
                aria-label="Check for new issues"
                value={link.syncMinutes}
                disabled={locked}
                onChange={(e) => void save("cadence", { syncMinutes: Number(e.target.value) })}
              >
                {SYNC_CADENCES.map(({ minutes, label }) => (
                  <option key={minutes} value={minutes}>
                    {label}
                  </option>
                ))}
              </select>
              <Button size="sm" disabled={locked || !ready || !link.importIssues} onClick={() => void syncNow()}>
                {busy === "sync" ? "Syncing…" : "Sync now"}
              </Button>
            </SettingRow>
          </SettingsGroup>
          <SettingsGroup title="Progress out">
            <SettingRow label="Comment when work starts">{toggle("commentOnStart", "Comment when work starts")}</SettingRow>
            <SettingRow label="Comment when it ships">{toggle("commentOnShip", "Comment when it ships")}</SettingRow>
            <SettingRow label="Close the issue when it ships">{toggle("closeOnShip", "Close the issue when it ships")}</SettingRow>
            <div className="connection-info-card">
              <strong>One issue, one spec</strong>
              <span>An imported issue is never imported twice, and reopening it on GitHub does not file it again.</span>
            </div>
          </SettingsGroup>
        </>
      )}
    </SettingsPage>
  );
}
