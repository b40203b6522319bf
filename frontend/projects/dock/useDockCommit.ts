// The Changes tab's commit box: the message, a draft of it written on the user's AI machine from
// the staged diff, and the commit. A reply for a path the tab no longer shows is dropped.
import { useEffect, useState, type MutableRefObject } from "react";
import { errorText } from "../../platform/ipc";
import { useAppSelector } from "../../ui/app-store";
import { useToast } from "../../ui/toasts";
import { completeWithMachine } from "../../workflows/commands/models";
import { defaultMachine } from "../../workflows/model/machines";
import { machineModelOptions } from "../../workflows/model/modelOptions";
import { commitStaged, getGitFileDiff, isUntrackedChange, type GitChange } from "../commands";
import { cleanDraftReply, DRAFT_MAX_TOKENS, DRAFT_SYSTEM, draftPrompt, stagedDiffParts } from "../model/commitDraft";

export interface DockCommitInput {
  path: string;
  livePath: MutableRefObject<string | null>;
  staged: GitChange[];
  /** Staging is under way: no commit until it settles. */
  busy: boolean;
  refresh(): Promise<void>;
}

export function useDockCommit({ path, livePath, staged, busy, refresh }: DockCommitInput) {
  const toast = useToast();
  const [message, setMessage] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [committing, setCommitting] = useState(false);
  const [drafting, setDrafting] = useState(false);
  const localChores = useAppSelector((s) => s.settings.localChores);
  const machine = useAppSelector((s) => defaultMachine(s.settings));

  useEffect(() => setError(null), [path]);

  const canCommit = staged.length > 0 && message.trim() !== "" && !committing && !drafting && !busy;
  const canDraft = staged.length > 0 && !drafting && !committing;

  const draft = async () => {
    if (!canDraft || !machine) return;
    setError(null);
    setDrafting(true);
    const forPath = path;
    try {
      const parts = await stagedDiffParts(staged, (c) => getGitFileDiff(forPath, c.path, true, isUntrackedChange(c)));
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
      if (livePath.current === forPath) setError(errorText(error));
    } finally {
      setDrafting(false);
    }
  };

  const commit = async () => {
    if (!canCommit) return;
    setCommitting(true);
    setError(null);
    const forPath = path;
    try {
      const hash = await commitStaged(forPath, message.trim());
      if (livePath.current !== forPath) return;
      toast.show(`Committed ${hash}`, "success");
      setMessage("");
    } catch (error) {
      if (livePath.current === forPath) setError(String(error));
    } finally {
      setCommitting(false);
      void refresh();
    }
  };

  return {
    message,
    error,
    committing,
    drafting,
    canCommit,
    canDraft,
    draftOffered: localChores && machine !== null,
    edit: (text: string) => {
      setMessage(text);
      setError(null);
    },
    draft,
    commit,
  };
}
