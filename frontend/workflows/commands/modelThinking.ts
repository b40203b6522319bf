// Whether the model behind the local proxy is reasoning right now ("model://thinking").
import { useEffect, useState } from "react";
import { listen } from "../../platform/ipc";

export function useModelThinking(): boolean {
  const [active, setActive] = useState(false);
  useEffect(() => {
    let disposed = false;
    let unlisten: (() => void) | null = null;
    listen<{ active?: unknown }>("model://thinking", (e) => setActive(e.payload?.active === true))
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
