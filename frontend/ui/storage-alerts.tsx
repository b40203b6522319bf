// Tells the user when a document of theirs could not be saved (storage full or disabled): what is
// on screen is then newer than what the next start will show. Told once per document until one of
// its saves goes through again, so a save every few hundred milliseconds does not repeat it.
import { useEffect } from "react";
import { onStorageSave } from "../platform/local-storage";
import { useToast } from "./toasts";

export function storageRefusedText(what: string): string {
  return `Couldn't save ${what}: the app's storage is full or unavailable, so recent changes will be gone after a restart. Delete saved prompts or old conversations to make room.`;
}

export function StorageAlerts() {
  const toast = useToast();
  useEffect(() => {
    const told = new Set<string>();
    return onStorageSave(({ key, what, saved }) => {
      if (saved) {
        told.delete(key);
        return;
      }
      if (told.has(key)) return;
      told.add(key);
      toast.show(storageRefusedText(what), "error");
    });
  }, [toast]);
  return null;
}
