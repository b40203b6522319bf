// The project's check command run from the dock, with the result of the last run: passed or
// failed, how long it took, its exit code and the tail of its output.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../platform/ipc";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { runProjectCheck } from "../commands";
import { CHECK_TIMEOUT_SECS, formatCheckDuration, type CommandRun } from "../model/checkRun";

export function CheckRunner({ project }: { project: Project }) {
  const command = (project.checkCommand ?? "").trim();
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<{ run: CommandRun; command: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The path this component shows; a run's answer for another path (or after removal) is dropped.
  const livePath = useRef<string | null>(project.path);

  useEffect(() => {
    livePath.current = project.path;
    setResult(null);
    setError(null);
    return () => {
      livePath.current = null;
    };
  }, [project.path]);

  const run = async () => {
    if (running || command === "") return;
    const forPath = project.path;
    setRunning(true);
    setResult(null);
    setError(null);
    try {
      const answer = await runProjectCheck(forPath, command, CHECK_TIMEOUT_SECS);
      if (livePath.current === forPath) setResult({ run: answer, command });
    } catch (e) {
      if (livePath.current === forPath) setError(`Couldn't run the check: ${errorText(e)}`);
    } finally {
      if (livePath.current === forPath) setRunning(false);
    }
  };

  return (
    <section className="dk-check" aria-label="Check">
      <div className="dk-check-head">
        <span className="dk-check-command" title={command || undefined}>
          {command ? <code>{command}</code> : "Set a check command in the project settings."}
        </span>
        <Button size="sm" icon="check" disabled={running || command === ""} onClick={() => void run()}>
          {running ? "Running…" : "Run check"}
        </Button>
      </div>
      {running && (
        <p className="dk-note">
          Running {command} — this can take up to {CHECK_TIMEOUT_SECS / 60} minutes.
        </p>
      )}
      {error && (
        <p className="dk-error dk-selectable" role="alert">
          {error}
        </p>
      )}
      {result && <CheckResult run={result.run} command={result.command} />}
    </section>
  );
}

export function CheckResult({ run, command }: { run: CommandRun; command: string }) {
  const output = run.output.trim();
  return (
    <div className="dk-check-result" aria-live="polite">
      <div className="dk-check-chips">
        <span className={run.ok ? "dk-chip dk-chip-ok" : "dk-chip dk-chip-bad"}>
          <Icon name={run.ok ? "check" : "close"} size={12} /> {run.ok ? "Passed" : "Failed"}
        </span>
        <span className="dk-chip">{formatCheckDuration(run.durationMs)}</span>
        <span className="dk-chip">exit {run.code ?? "—"}</span>
        {run.timedOut && <span className="dk-chip dk-chip-bad">Timed out</span>}
        <code className="dk-faint">{command}</code>
      </div>
      <pre className="dk-check-output dk-selectable" tabIndex={0} aria-label="Check output">
        {output || "(no output)"}
      </pre>
    </div>
  );
}
