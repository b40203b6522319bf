// The Changes tab's state: the working tree's changes (read again on a poll while the tab shows),
// the selected file and its diff, and staging. Answers for a path the tab no longer shows, or
// that came after the tab went, are dropped.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import { useToast } from "../../ui/toasts";
import { getGitChanges, getGitFileDiff, isUntrackedChange, stageFiles, unstageFiles, type GitChange, type GitChanges } from "../commands";
import { diffKey, groupChanges, reconcileSelection, toggleSelection, unstagePaths, type ChangeSelection } from "../model/changes";

const POLL_MS = 4_000;

export type DiffState = { kind: "loading" } | { kind: "ready"; text: string } | { kind: "error"; message: string };

export function useDockChanges(path: string, active: boolean) {
  const toast = useToast();
  const [result, setResult] = useState<GitChanges | null>(null);
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [selection, setSelection] = useState<ChangeSelection | null>(null);

  // The path the component shows now; answers for any other path (or after removal) are dropped.
  const livePath = useRef<string | null>(path);
  const inFlight = useRef(false);
  const wanted = useRef(false);

  const refresh = useCallback(async () => {
    if (inFlight.current) {
      wanted.current = true;
      return;
    }
    inFlight.current = true;
    const forPath = path;
    try {
      const answer = await getGitChanges(forPath);
      if (livePath.current !== forPath) return;
      setResult(answer);
      setRefreshError(null);
    } catch (error) {
      if (livePath.current !== forPath) return;
      setRefreshError(String(error));
    } finally {
      inFlight.current = false;
      if (livePath.current === forPath) setLoading(false);
      if (wanted.current && livePath.current === forPath) {
        wanted.current = false;
        void refresh();
      }
    }
  }, [path]);

  useEffect(() => {
    livePath.current = path;
    setResult(null);
    setRefreshError(null);
    setSelection(null);
    setLoading(true);
    void refresh();
    return () => {
      livePath.current = null;
    };
  }, [path, refresh]);

  // The poll: while the tab shows and the window is visible, the changes are read again.
  useEffect(() => {
    if (!active) return;
    const tick = () => {
      if (document.visibilityState === "visible" && !inFlight.current) void refresh();
    };
    tick();
    const timer = window.setInterval(tick, POLL_MS);
    document.addEventListener("visibilitychange", tick);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", tick);
    };
  }, [active, refresh]);

  const changes = result?.changes ?? [];
  const groups = groupChanges(changes);

  // Only a new answer can move the selection.
  useEffect(() => setSelection((current) => reconcileSelection(current, result?.changes ?? [])), [result]);

  const selected: GitChange | undefined = selection ? groups[selection.group].find((c) => c.path === selection.path) : undefined;
  const diff = useChangeDiff(path, livePath, selection, selected);

  const act = async (run: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await run();
    } catch (error) {
      toast.show(String(error), "error");
    } finally {
      setBusy(false);
      void refresh();
    }
  };

  return {
    result,
    refreshError,
    loading,
    busy,
    changes,
    groups,
    selection,
    selected,
    diff: diff.state,
    reloadDiff: diff.reload,
    livePath,
    refresh,
    retry: () => {
      setLoading(true);
      setRefreshError(null);
      void refresh();
    },
    select: (change: GitChange, group: ChangeSelection["group"]) => setSelection((current) => toggleSelection(current, change.path, group)),
    clearSelection: () => setSelection(null),
    stage: (list: GitChange[]) =>
      act(() =>
        stageFiles(
          path,
          list.map((c) => c.path),
        ),
      ),
    unstage: (list: GitChange[]) => act(() => unstageFiles(path, unstagePaths(list))),
  };
}

/** The selected file's diff, read again when its key changes or on a reload. */
function useChangeDiff(
  path: string,
  livePath: MutableRefObject<string | null>,
  selection: ChangeSelection | null,
  selected: GitChange | undefined,
) {
  const [state, setState] = useState<DiffState | null>(null);
  const [reloads, setReloads] = useState(0);
  // The key holds everything of the selection the diff depends on.
  const key = diffKey(selection, selected);
  const file = selected?.path ?? null;
  const staged = selection?.group === "staged";
  const untracked = selection?.group === "changes" && selected !== undefined && isUntrackedChange(selected);

  useEffect(() => {
    if (key === null || file === null) {
      setState(null);
      return;
    }
    let current = true;
    setState({ kind: "loading" });
    getGitFileDiff(path, file, staged, untracked).then(
      (text) => current && livePath.current === path && setState({ kind: "ready", text }),
      (error: unknown) => current && livePath.current === path && setState({ kind: "error", message: String(error) }),
    );
    return () => {
      current = false;
    };
  }, [key, file, staged, untracked, reloads, path, livePath]);

  return { state, reload: () => setReloads((n) => n + 1) };
}
