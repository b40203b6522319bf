// The Connections page's state for the open project's GitHub link: the CLI's status, the saved
// link and the detected remote, the page's inputs, and the operations (one at a time). Every
// failure lands on the page's status line; nothing is retried by itself.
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
import type { Project } from "../../state/types";
import { githubReady, slugToSave, statusLine } from "../model/githubLink";
import { labelsChanged, parseLabels, type ConnectionOp } from "./connection-rules";

export type ConnectionChange = Omit<Partial<GithubConnectionFields>, "repoPath">;

const errorMessage = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useGithubConnection(project: Project | null) {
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

  /** Runs one operation for the open project; the controls wait until it settles. */
  const run = async (op: ConnectionOp, work: (id: string) => Promise<void>) => {
    if (projectId === null) return;
    const id = projectId;
    setBusy(op);
    setInfo("");
    setError("");
    try {
      await work(id);
    } catch (e) {
      if (stillFor(id)) setError(errorMessage(e));
    } finally {
      if (stillFor(id)) setBusy(null);
    }
  };

  const save = (op: ConnectionOp, change: ConnectionChange) =>
    run(op, async (id) => {
      const slug = slugToSave(change.slug, link?.slug, repoInput);
      const saved = await saveGithubConnection(id, { ...change, repoPath: projectPath, slug });
      if (!stillFor(id)) return;
      setLink(saved);
      fillInputs(saved, detectedSlug);
    });

  const syncNow = () =>
    run("sync", async (id) => {
      const result = await syncGithubConnection(id);
      if (!stillFor(id)) return;
      setInfo(result.detail);
      if (!result.ok) setError(result.detail);
      await load(true);
    });

  const disconnect = () =>
    run("disconnect", async (id) => {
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

  return {
    status,
    link,
    detectedSlug,
    repoInput,
    labelsInput,
    loading,
    busy,
    ready: githubReady(status),
    locked: busy !== null,
    line: statusLine(error, info),
    setRepoInput,
    setLabelsInput,
    load,
    save,
    syncNow,
    disconnect,
    saveLabels,
  };
}
