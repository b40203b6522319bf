// The Changes tab: the working tree's changes in two groups, one file's diff, staging and commits.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../platform/ipc";
import type { Project } from "../../state/types";
import { Button, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { useAppSelector } from "../../ui/app-store";
import { useToast } from "../../ui/toasts";
import { usePoll } from "../../ui/usePoll";
import { completeWithMachine } from "../../workflows/commands/models";
import { defaultMachine } from "../../workflows/model/machines";
import { machineModelOptions } from "../../workflows/model/modelOptions";
import {
  commitStaged,
  getGitChanges,
  getGitFileDiff,
  isUntrackedChange,
  stageFiles,
  unstageFiles,
  type GitChange,
  type GitChanges,
} from "../commands";
import {
  blankDiffText,
  branchLabel,
  changeLetter,
  groupChanges,
  isBinaryDiff,
  reconcileSelection,
  unstagePaths,
  splitChangePath,
  type ChangeSelection,
} from "../model/changes";
import { cleanDraftReply, DRAFT_MAX_TOKENS, DRAFT_SYSTEM, draftPrompt, stagedDiffParts } from "../model/commitDraft";
import { ChangeGroupList } from "./ChangeGroupList";
import { CheckRunner } from "./CheckRunner";
import { DiffView } from "./DiffView";

const POLL_MS = 4_000;

type DiffState = { kind: "loading" } | { kind: "ready"; text: string } | { kind: "error"; message: string };

export function DockChanges({ project, active }: { project: Project; active: boolean }) {
  const toast = useToast();
  const path = project.path;
  const [result, setResult] = useState<GitChanges | null>(null);
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [selection, setSelection] = useState<ChangeSelection | null>(null);
  const [diff, setDiff] = useState<DiffState | null>(null);
  const [diffReloads, setDiffReloads] = useState(0);
  const [message, setMessage] = useState("");
  const [commitError, setCommitError] = useState<string | null>(null);
  const [committing, setCommitting] = useState(false);
  const [drafting, setDrafting] = useState(false);
  const localChores = useAppSelector((s) => s.settings.localChores);
  const machine = useAppSelector((s) => defaultMachine(s.settings));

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
    setDiff(null);
    setCommitError(null);
    setLoading(true);
    void refresh();
    return () => {
      livePath.current = null;
    };
  }, [path, refresh]);

  usePoll(
    () => {
      if (!inFlight.current) void refresh();
    },
    POLL_MS,
    { whileVisible: true, enabled: active, key: path },
  );

  const changes = result?.changes ?? [];
  const groups = groupChanges(changes);

  useEffect(() => {
    setSelection((current) => reconcileSelection(current, changes));
    // Only a new answer can move the selection.
  }, [result]);

  const selected: GitChange | undefined = selection ? groups[selection.group].find((c) => c.path === selection.path) : undefined;
  const selectedKey = selected && selection ? `${selection.group}|${selected.path}|${selected.index}${selected.worktree}` : null;

  useEffect(() => {
    if (!selected || !selection) {
      setDiff(null);
      return;
    }
    let current = true;
    setDiff({ kind: "loading" });
    const untracked = selection.group === "changes" && isUntrackedChange(selected);
    getGitFileDiff(path, selected.path, selection.group === "staged", untracked).then(
      (text) => current && livePath.current === path && setDiff({ kind: "ready", text }),
      (error: unknown) => current && livePath.current === path && setDiff({ kind: "error", message: String(error) }),
    );
    return () => {
      current = false;
    };
    // The key holds everything of the selection the diff depends on.
  }, [selectedKey, diffReloads, path]);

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
  const stage = (list: GitChange[]) =>
    act(() =>
      stageFiles(
        path,
        list.map((c) => c.path),
      ),
    );
  const unstage = (list: GitChange[]) => act(() => unstageFiles(path, unstagePaths(list)));

  const canCommit = groups.staged.length > 0 && message.trim() !== "" && !committing && !drafting && !busy;
  const draftOffered = localChores && machine !== null;
  const canDraft = groups.staged.length > 0 && !drafting && !committing;
  const draft = async () => {
    if (!canDraft || !machine) return;
    setCommitError(null);
    setDrafting(true);
    const forPath = path;
    try {
      const parts = await stagedDiffParts(groups.staged, (c) => getGitFileDiff(forPath, c.path, true, isUntrackedChange(c)));
      const reply = await completeWithMachine({
        endpoint: machine.endpoint ?? "",
        model: machine.model ?? "",
        token: machine.token,
        modelOptions: machineModelOptions(machine),
        maxTokens: DRAFT_MAX_TOKENS,
        system: DRAFT_SYSTEM,
        prompt: draftPrompt(parts),
      });
      if (livePath.current === forPath) setMessage(cleanDraftReply(reply));
    } catch (error) {
      if (livePath.current === forPath) setCommitError(errorText(error));
    } finally {
      setDrafting(false);
    }
  };
  const commit = async () => {
    if (!canCommit) return;
    setCommitting(true);
    setCommitError(null);
    const forPath = path;
    try {
      const hash = await commitStaged(forPath, message.trim());
      if (livePath.current !== forPath) return;
      toast.show(`Committed ${hash}`, "success");
      setMessage("");
    } catch (error) {
      if (livePath.current === forPath) setCommitError(String(error));
    } finally {
      setCommitting(false);
      void refresh();
    }
  };

  const retry = () => {
    setLoading(true);
    setRefreshError(null);
    void refresh();
  };

  if (!result) {
    if (loading)
      return (
        <div className="dk-state">
          <span className="dk-spinner" aria-hidden="true" />
          Reading changes…
        </div>
      );
    return (
      <div className="dk-state">
        <h3>Couldn't read git changes</h3>
        <p>{refreshError || "Unknown error."}</p>
        <Button size="sm" onClick={retry}>
          Retry
        </Button>
      </div>
    );
  }
  if (!result.isRepo)
    return (
      <div className="dk-state">
        <Icon name="gitBranch" size={28} />
        <h3>This folder isn't a git repository</h3>
        <p>Run git init in a terminal to start tracking changes here.</p>
        <Button size="sm" onClick={retry}>
          Check again
        </Button>
      </div>
    );

  const select = (change: GitChange, group: ChangeSelection["group"]) =>
    setSelection((current) => (current && current.path === change.path && current.group === group ? null : { path: change.path, group }));

  return (
    <div className="dk-changes">
      <div className="dk-changes-head">
        <span className={result.branch.trim() ? "dk-branch" : "dk-branch is-faint"} data-testid="dock-branch">
          <Icon name="gitBranch" size={14} /> {branchLabel(result)}
        </span>
        {refreshError && (
          <span className="dk-refresh-failed" title={refreshError}>
            Refresh failed
          </span>
        )}
        <IconButton icon="refresh" label="Refresh changes" onClick={() => void refresh()} />
      </div>
      {changes.length === 0 ? (
        <div className="dk-state">
          <Icon name="check" size={28} />
          <h3>Working tree clean</h3>
          <p>Changes made by you or your agents show up here.</p>
        </div>
      ) : (
        <div className="dk-groups">
          <ChangeGroupList group="staged" changes={groups.staged} selection={selection} busy={busy} onSelect={select} onAct={unstage} />
          <ChangeGroupList group="changes" changes={groups.changes} selection={selection} busy={busy} onSelect={select} onAct={stage} />
        </div>
      )}
      {selected && selection && (
        <section className="dk-diff-panel" aria-label="Diff of the selected file">
          <div className="dk-diff-head">
            <strong>{splitChangePath(selected.path).base}</strong>
            <span className="dk-faint">{selection.group === "staged" ? "staged" : "working tree"}</span>
            <IconButton icon="refresh" label="Reload diff" onClick={() => setDiffReloads((n) => n + 1)} />
            <IconButton icon="close" label="Close diff" onClick={() => setSelection(null)} />
          </div>
          <DiffBody diff={diff} letter={changeLetter(selected, selection.group)} onRetry={() => setDiffReloads((n) => n + 1)} />
        </section>
      )}
      <CheckRunner project={project} />
      <div className="dk-commit">
        <textarea
          className="dk-input"
          rows={2}
          aria-label="Commit message"
          placeholder={groups.staged.length ? "Commit message" : "Stage files to commit"}
          value={message}
          onChange={(event) => {
            setMessage(event.target.value);
            setCommitError(null);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              void commit();
            }
          }}
        />
        {commitError && (
          <pre className="dk-error dk-selectable" role="alert">
            {commitError}
          </pre>
        )}
        {draftOffered && (
          <Button
            icon="sparkles"
            title="Write a message from the staged diff, on the AI machine"
            disabled={!canDraft}
            onClick={() => void draft()}
          >
            {drafting ? "Writing…" : "Draft"}
          </Button>
        )}
        <Button variant="primary" icon="check" disabled={!canCommit} onClick={() => void commit()}>
          {committing ? "Committing…" : groups.staged.length ? `Commit ${groups.staged.length} staged` : "Commit"}
        </Button>
      </div>
    </div>
  );
}

function DiffBody({ diff, letter, onRetry }: { diff: DiffState | null; letter: string; onRetry: () => void }) {
  if (!diff || diff.kind === "loading") return <p className="dk-note">Loading diff…</p>;
  if (diff.kind === "error")
    return (
      <p className="dk-error">
        {diff.message}{" "}
        <button type="button" className="dk-link" onClick={onRetry}>
          Retry
        </button>
      </p>
    );
  if (isBinaryDiff(diff.text)) return <p className="dk-note">Binary file — no text diff to show.</p>;
  if (diff.text.trim() === "") return <p className="dk-note">{blankDiffText(letter)}</p>;
  return <DiffView diff={diff.text} />;
}
