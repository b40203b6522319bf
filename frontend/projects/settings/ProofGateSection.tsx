// The proof gate: the one check command that must pass for an agent's change to count as done,
// suggestions for it from the project's files, a manual run and the switch that runs it after
// every agent turn that edits files.
import { useEffect, useState, type MutableRefObject } from "react";
import type { Project } from "../../state/types";
import { useAppActions } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { SettingsGroup, SettingSwitch } from "../../ui/settings-blocks";
import { useThreads } from "../../workflows/threads";
import { listProjectDir, readProjectFile, runProjectCheck, type CommandRun } from "../commands";
import { detectCheckCommands, formatCheckDuration, PROOF_GATE_RETRIES, SETTINGS_CHECK_TIMEOUT_SECS } from "../model/proofGate";

export function ProofGateSection({ project, alive }: { project: Project; alive: MutableRefObject<boolean> }) {
  const actions = useAppActions();
  const {
    prefsFor,
    actions: { setPrefs },
  } = useThreads();
  const stored = project.checkCommand ?? "";
  const [command, setCommand] = useState(stored);
  const [detected, setDetected] = useState<string[]>([]);
  const [lookError, setLookError] = useState<string | null>(null);
  const [running, setRunning] = useState<string | null>(null);
  const [result, setResult] = useState<{ run: CommandRun; command: string } | null>(null);
  const [runError, setRunError] = useState<string | null>(null);
  const proofOnFinish = prefsFor(project.id).proofOnFinish !== false;

  useEffect(() => setCommand(stored), [stored]);
  useEffect(() => {
    let current = true;
    setLookError(null);
    Promise.all([readProjectFile(project.path, "package.json"), listProjectDir(project.path)]).then(
      ([pkg, listing]) => {
        if (!current) return;
        const text = pkg.exists && !pkg.binary && !pkg.truncated ? pkg.text : null;
        const files = listing.entries.filter((e) => !e.dir).map((e) => e.name);
        setDetected(detectCheckCommands(text, files));
      },
      (e) => current && setLookError(String(e)),
    );
    return () => {
      current = false;
    };
  }, [project.path]);

  const commit = (text: string): string => {
    const trimmed = text.trim();
    setCommand(trimmed);
    if (trimmed !== stored) actions.patchProject(project.id, { checkCommand: trimmed || undefined });
    return trimmed;
  };

  const runNow = () => {
    const cmd = commit(command);
    if (!cmd || running) return;
    setResult(null);
    setRunError(null);
    setRunning(cmd);
    runProjectCheck(project.path, cmd, SETTINGS_CHECK_TIMEOUT_SECS).then(
      (run) => {
        if (!alive.current) return;
        setRunning(null);
        setResult({ run, command: cmd });
      },
      (e) => {
        if (!alive.current) return;
        setRunning(null);
        setRunError(`Couldn't run the check: ${String(e)}`);
      },
    );
  };

  const suggestions = detected.filter((s) => s !== command.trim());
  const hasCommand = command.trim() !== "";

  return (
    <SettingsGroup
      title="Proof gate"
      description="One command that must exit 0 for a change to count as done — your tests, a typecheck, a build. It runs in the project folder."
    >
      <div className="ps-row">
        <input
          className="text-input ps-grow ps-mono"
          aria-label="Check command"
          placeholder="npm test"
          value={command}
          onChange={(e) => setCommand(e.target.value)}
          onBlur={() => commit(command)}
          onKeyDown={(e) => e.key === "Enter" && commit(command)}
        />
        <Button variant="primary" disabled={!hasCommand || running !== null} onClick={runNow}>
          {running !== null ? "Running…" : "Run now"}
        </Button>
      </div>
      {lookError && <p className="ps-error">Couldn't look for suggestions: {lookError}</p>}
      {suggestions.length > 0 && (
        <div className="ps-row ps-wrap" role="group" aria-label="Detected commands">
          <span className="ps-faint">Detected:</span>
          {suggestions.map((s) => (
            <Button key={s} size="sm" variant="ghost" className="ps-mono" onClick={() => commit(s)}>
              {s}
            </Button>
          ))}
        </div>
      )}
      {running !== null && (
        <p className="ps-faint">
          Running {running} — this can take up to {SETTINGS_CHECK_TIMEOUT_SECS / 60} minutes.
        </p>
      )}
      {runError && <p className="ps-error">{runError}</p>}
      <div aria-live="polite">{result && <CheckResult run={result.run} command={result.command} />}</div>
      <div className="setting-row">
        <div className="setting-row-label">
          <div className="setting-row-name">Run after every agent turn that edits files</div>
          <div className="setting-row-help">
            {hasCommand
              ? `A failing check is handed back to the agent to fix, up to ${PROOF_GATE_RETRIES} times, before it lands in your Inbox.`
              : "Set a check command first."}
          </div>
        </div>
        <SettingSwitch
          label="Run after every agent turn that edits files"
          checked={hasCommand && proofOnFinish}
          disabled={!hasCommand}
          onChange={(on) => setPrefs(project.id, { proofOnFinish: on })}
        />
      </div>
    </SettingsGroup>
  );
}

function CheckResult({ run, command }: { run: CommandRun; command: string }) {
  const output = run.output.trim();
  return (
    <div className="ps-result">
      <div className="ps-row ps-wrap">
        <span className={run.ok ? "ps-chip ps-chip-ok" : "ps-chip ps-chip-bad"}>
          <Icon name={run.ok ? "check" : "close"} size={12} />
          {run.ok ? "Passed" : "Failed"}
        </span>
        <span className="ps-chip">{formatCheckDuration(run.durationMs)}</span>
        <span className="ps-chip">exit {run.code ?? "—"}</span>
        {run.timedOut && <span className="ps-chip ps-chip-bad">Timed out</span>}
        <code className="ps-mono ps-faint">{command}</code>
      </div>
      <pre className="ps-output" tabIndex={0} aria-label="Check output">
        {output || "(no output)"}
      </pre>
    </div>
  );
}
