// Which command-line tools the application can drive are installed, with their versions and paths.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Project } from "../../state/types";
import { Button } from "../../ui/Button";
import { probeClis, type CliProbeResult } from "../../terminals/commands";

const clis: [string, string][] = [
  ["claude", "Claude Code"],
  ["codex", "Codex CLI"],
  ["gemini", "Gemini CLI"],
  ["grok", "Grok Build"],
  ["aider", "Aider"],
  ["opencode", "OpenCode"],
  ["git", "Git"],
  ["gh", "GitHub CLI"],
];

type Probe = { kind: "checking" } | { kind: "ready"; found: Map<string, CliProbeResult> } | { kind: "error"; message: string };

export function AgentClisTab({ project }: { project: Project }) {
  const [probe, setProbe] = useState<Probe>({ kind: "checking" });
  const latest = useRef(0);

  const check = useCallback(() => {
    const request = ++latest.current;
    setProbe({ kind: "checking" });
    probeClis(
      clis.map(([id]) => id),
      true,
    ).then(
      (rows) =>
        request === latest.current && setProbe({ kind: "ready", found: new Map(rows.filter((r) => r.found).map((r) => [r.id, r])) }),
      (e) => request === latest.current && setProbe({ kind: "error", message: String(e) }),
    );
  }, []);
  // Leaving the tab or the project makes an answer still on its way stale.
  const dropPending = useCallback(() => {
    latest.current += 1;
  }, []);
  useEffect(() => {
    check();
    return dropPending;
  }, [check, dropPending, project.id]);

  const checking = probe.kind === "checking";
  return (
    <div className="ps-page">
      <p className="ps-help">
        The command-line tools Halvex can drive, as found on your PATH.
        {probe.kind === "ready" && ` ${probe.found.size} of ${clis.length} installed.`}
      </p>
      <div className="ps-row">
        <Button icon="refresh" size="sm" disabled={checking} onClick={check}>
          {checking ? "Checking…" : "Re-check"}
        </Button>
      </div>
      {probe.kind === "error" ? (
        <div className="ps-error" role="alert">
          Couldn't check the installed CLIs: {probe.message}{" "}
          <Button size="sm" onClick={check}>
            Retry
          </Button>
        </div>
      ) : (
        <table className="ps-table">
          <thead>
            <tr>
              <th>CLI</th>
              <th>Status</th>
              <th>Version</th>
              <th>Path</th>
            </tr>
          </thead>
          <tbody>
            {clis.map(([id, name]) => {
              if (probe.kind !== "ready")
                return (
                  <tr key={id}>
                    <td className="ps-mono">{id}</td>
                    <td colSpan={3}>
                      <span className="ps-shimmer" aria-hidden />
                    </td>
                  </tr>
                );
              const row = probe.found.get(id);
              return (
                <tr key={id}>
                  <td title={name || id}>
                    <span className="ps-mono">{id}</span> <span className="ps-faint">{name}</span>
                  </td>
                  <td>
                    <span className={row ? "ps-chip ps-chip-ok" : "ps-chip"}>{row ? "Installed" : "Not found"}</span>
                  </td>
                  <td className="ps-mono">{row?.version || "—"}</td>
                  <td className="ps-mono ps-path-cell" dir="ltr" title={row?.path ?? undefined}>
                    {row?.path || "—"}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <p className="ps-faint">
        How each signs in: every CLI uses its own login or API key, from its own config or your environment — run it once in a terminal pane
        to sign in. Halvex never stores those credentials. Installed something just now? Re-check; a new PATH entry may need Halvex
        restarted.
      </p>
    </div>
  );
}
