// Whether the model behind the local proxy is reasoning right now, for the board's badge.
import { useEffect, useState } from "react";
import { onModelThinking } from "../workflows/commands/modelThinking";

export function useModelThinking(): boolean {
  const [active, setActive] = useState(false);
  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | null = null;
    onModelThinking(setActive)
      .then((un) => {
        if (disposed) un();
        else unlisten = un;
      })
      .catch(() => {});
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);
  return active;
}
