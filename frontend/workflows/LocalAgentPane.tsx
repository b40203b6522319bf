// The built-in coding agent's cell. The agent itself (its turns through `thread_run` with the
// local engine) is not part of this build yet, so the cell says so plainly and shows what it would
// run with; it never opens a terminal session and never reports itself ready.
import { endpointHost } from "./model/machines";
import type { LocalAgentPaneProps } from "./model/codeAgent";

export function LocalAgentPane({ cwd, endpoint, model, fullAccess, machine, fontSize }: LocalAgentPaneProps) {
  const where = machine?.name?.trim() || endpointHost(endpoint) || "AI machine";
  return (
    <div className="local-agent-pane" style={{ fontSize: Math.max(12, fontSize - 2) }}>
      <div className="local-agent-title">Built-in coding agent</div>
      <div className="local-agent-line">
        {model || machine?.model || "Default model"} on {where} · {fullAccess ? "Full access" : "Project access"}
      </div>
      <div className="local-agent-line local-agent-dim" title={cwd}>
        {cwd || "No project folder"}
      </div>
      <div className="local-agent-line local-agent-dim">The built-in coding agent isn't available in this build yet.</div>
    </div>
  );
}
