// The Changes tab: the working tree's changes in two groups, one file's diff, staging and commits.
import type { Project } from "../../state/types";
import { Button, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { blankDiffText, branchLabel, changeLetter, isBinaryDiff, splitChangePath } from "../model/changes";
import { ChangeGroups } from "./ChangeGroups";
import { CheckRunner } from "./CheckRunner";
import { DiffView } from "./DiffView";
import { useDockChanges, type DiffState } from "./useDockChanges";
import { useDockCommit } from "./useDockCommit";

export function DockChanges({ project, active }: { project: Project; active: boolean }) {
  const path = project.path;
  const tab = useDockChanges(path, active);
  const { result, refreshError, loading, busy, changes, groups, selection, selected, diff } = tab;
  const commit = useDockCommit({ path, livePath: tab.livePath, staged: groups.staged, busy, refresh: tab.refresh });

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
        <Button size="sm" onClick={tab.retry}>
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
        <Button size="sm" onClick={tab.retry}>
          Check again
        </Button>
      </div>
    );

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
        <IconButton icon="refresh" label="Refresh changes" onClick={() => void tab.refresh()} />
      </div>
      {changes.length === 0 ? (
        <div className="dk-state">
          <Icon name="check" size={28} />
          <h3>Working tree clean</h3>
          <p>Changes made by you or your agents show up here.</p>
        </div>
      ) : (
        <ChangeGroups
          staged={groups.staged}
          changes={groups.changes}
          selection={selection}
          busy={busy}
          onSelect={tab.select}
          onStage={tab.stage}
          onUnstage={tab.unstage}
        />
      )}
      {selected && selection && (
        <section className="dk-diff-panel" aria-label="Diff of the selected file">
          <div className="dk-diff-head">
            <strong>{splitChangePath(selected.path).base}</strong>
            <span className="dk-faint">{selection.group === "staged" ? "staged" : "working tree"}</span>
            <IconButton icon="refresh" label="Reload diff" onClick={tab.reloadDiff} />
            <IconButton icon="close" label="Close diff" onClick={tab.clearSelection} />
          </div>
          <DiffBody diff={diff} letter={changeLetter(selected, selection.group)} onRetry={tab.reloadDiff} />
        </section>
      )}
      <CheckRunner project={project} />
      <div className="dk-commit">
        <textarea
          className="dk-input"
          rows={2}
          aria-label="Commit message"
          placeholder={groups.staged.length ? "Commit message" : "Stage files to commit"}
          value={commit.message}
          onChange={(event) => commit.edit(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              void commit.commit();
            }
          }}
        />
        {commit.error && (
          <pre className="dk-error dk-selectable" role="alert">
            {commit.error}
          </pre>
        )}
        {commit.draftOffered && (
          <Button
            icon="sparkles"
            title="Write a message from the staged diff, on the AI machine"
            disabled={!commit.canDraft}
            onClick={() => void commit.draft()}
          >
            {commit.drafting ? "Writing…" : "Draft"}
          </Button>
        )}
        <Button variant="primary" icon="check" disabled={!commit.canCommit} onClick={() => void commit.commit()}>
          {commit.committing ? "Committing…" : groups.staged.length ? `Commit ${groups.staged.length} staged` : "Commit"}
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
