// Saving the open instruction file: the file is read again first, and a change made on disk since
// it was opened (by an agent or an editor) is never overwritten without asking.
import { useState, type MutableRefObject } from "react";
import { useToast } from "../../ui/toasts";
import { readProjectFile, writeProjectFile } from "../commands";
import { rulesSaveCheck, rulesTextToWrite, type LoadedRulesFile } from "../model/rulesFiles";

export interface RulesSaveInput {
  path: string;
  /** The open file, or null while none is read. */
  loaded: LoadedRulesFile | null;
  dirty: boolean;
  text: string;
  alive: MutableRefObject<boolean>;
  /** Counts the files opened: a save whose file was switched away meanwhile changes no view. */
  loadSeq: MutableRefObject<number>;
  /** The file as now on disk, once written; `seq` is the opening it was saved from. */
  onWritten(file: LoadedRulesFile, seq: number): void;
  /** The file on disk can no longer be edited here (it became binary, lossy or too large). */
  onBlocked(file: LoadedRulesFile): void;
}

export function useRulesSave({ path, loaded, dirty, text, alive, loadSeq, onWritten, onBlocked }: RulesSaveInput) {
  const toast = useToast();
  const [saving, setSaving] = useState(false);
  const [askOverwrite, setAskOverwrite] = useState(false);

  const write = async (file: LoadedRulesFile, seq: number) => {
    const contents = rulesTextToWrite(file, text);
    const edited = text;
    try {
      await writeProjectFile(path, file.rel, contents);
    } catch (e) {
      if (alive.current) toast.show(`Couldn't save ${file.rel}: ${String(e)}`, "error");
      return;
    }
    if (!alive.current) return;
    toast.show(`Saved ${file.rel}`, "success");
    onWritten({ ...file, exists: true, raw: contents, text: edited }, seq);
  };

  const save = async (overwrite = false) => {
    if (!loaded || !dirty || saving) return;
    const seq = loadSeq.current;
    setSaving(true);
    try {
      if (!overwrite) {
        let now;
        try {
          now = await readProjectFile(path, loaded.rel);
        } catch (e) {
          if (alive.current) toast.show(`Couldn't save ${loaded.rel}: ${String(e)}`, "error");
          return;
        }
        if (!alive.current || seq !== loadSeq.current) return;
        const check = rulesSaveCheck(loaded, now);
        if (check.kind === "blocked") {
          toast.show(`${loaded.rel} changed on disk and can no longer be saved from here.`, "error");
          onBlocked({ ...loaded, exists: true, raw: "", text: "", blocked: check.reason });
          return;
        }
        if (check.kind === "changed") {
          setAskOverwrite(true);
          return;
        }
      }
      await write(loaded, seq);
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return { saving, askOverwrite, save, closeOverwrite: () => setAskOverwrite(false) };
}
