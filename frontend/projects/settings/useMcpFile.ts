// The MCP tab's state: the project's .mcp.json read (or why it cannot be edited), the open server
// form, and saving, which first checks the file was not changed on disk since it was read.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Project } from "../../state/types";
import { useToast } from "../../ui/toasts";
import { readProjectFile, writeProjectFile } from "../commands";
import {
  formatMcpConfig,
  formToServer,
  MCP_FILE,
  mcpServers,
  parseMcpConfig,
  upsertMcpServer,
  validateMcpServer,
  type McpConfig,
  type McpServerForm,
} from "../model/mcpConfig";
import { useAlive } from "./useAlive";

export type Load =
  | { kind: "loading" }
  | { kind: "error"; message: string }
  | { kind: "blocked"; reason: string }
  | { kind: "ready"; config: McpConfig; exists: boolean; text: string };

export interface OpenForm {
  oldName: string | null;
  name: string;
  form: McpServerForm;
  problems: string[];
}

export interface PendingSave {
  config: McpConfig;
  success: string;
}

function fileReason(read: { binary: boolean; truncated: boolean; lossy: boolean }): string | null {
  if (read.binary) return "The file isn't text.";
  if (read.truncated) return "The file is too large to load in full, so saving from here would cut it short.";
  if (read.lossy) return "The file isn't valid UTF-8, so saving from here would replace its special characters.";
  return null;
}

export function useMcpFile(project: Project, onOverlay: (open: boolean) => void) {
  const toast = useToast();
  const alive = useAlive();
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [showRaw, setShowRaw] = useState(false);
  const [form, setForm] = useState<OpenForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [removing, setRemoving] = useState<string | null>(null);
  const [overwrite, setOverwrite] = useState<PendingSave | null>(null);
  const loadSeq = useRef(0);
  const savingRef = useRef(false);

  useEffect(() => onOverlay(removing !== null || overwrite !== null), [removing, overwrite, onOverlay]);

  const reload = useCallback(() => {
    const seq = ++loadSeq.current;
    setLoad({ kind: "loading" });
    readProjectFile(project.path, MCP_FILE).then(
      (read) => {
        if (!alive.current || seq !== loadSeq.current) return;
        const reason = read.exists ? fileReason(read) : null;
        if (reason) return setLoad({ kind: "blocked", reason });
        const text = read.exists ? read.text : "";
        const parsed = parseMcpConfig(text);
        setLoad(
          parsed.ok ? { kind: "ready", config: parsed.config, exists: read.exists, text } : { kind: "blocked", reason: parsed.error },
        );
      },
      (e) => {
        if (!alive.current || seq !== loadSeq.current) return;
        setLoad({ kind: "error", message: `Couldn't read ${MCP_FILE}: ${String(e)}` });
      },
    );
  }, [project.path, alive]);
  useEffect(reload, [reload]);

  const save = async (pending: PendingSave, checkDisk: boolean) => {
    if (load.kind !== "ready" || savingRef.current) return;
    const seq = loadSeq.current;
    savingRef.current = true;
    setSaving(true);
    try {
      if (checkDisk) {
        const now = await readProjectFile(project.path, MCP_FILE);
        if (!alive.current || seq !== loadSeq.current) return;
        if (now.exists !== load.exists || (now.exists && now.text !== load.text)) {
          setOverwrite(pending);
          return;
        }
      }
      const text = formatMcpConfig(pending.config);
      await writeProjectFile(project.path, MCP_FILE, text);
      if (!alive.current) return;
      if (seq === loadSeq.current) setLoad({ kind: "ready", config: pending.config, exists: true, text });
      setForm(null);
      toast.show(pending.success, "success");
    } catch (e) {
      if (alive.current) toast.show(`Couldn't save ${MCP_FILE}: ${String(e)}`, "error");
    } finally {
      savingRef.current = false;
      if (alive.current) setSaving(false);
    }
  };

  const submit = () => {
    if (!form || load.kind !== "ready") return;
    const servers = mcpServers(load.config);
    const name = form.name.trim();
    const existing = form.oldName !== null ? servers.get(form.oldName) : undefined;
    const { entry, errors } = formToServer(form.form, existing);
    const problems = [...errors, ...validateMcpServer(name, entry)];
    if (name !== form.oldName && servers.has(name)) problems.push(`A server named "${name}" already exists.`);
    if (problems.length) return setForm({ ...form, problems });
    void save(
      {
        config: upsertMcpServer(load.config, name, entry, form.oldName),
        success: form.oldName !== null ? `Updated ${name}` : `Added ${name}`,
      },
      true,
    );
  };

  return { load, reload, showRaw, setShowRaw, form, setForm, saving, removing, setRemoving, overwrite, setOverwrite, save, submit };
}
