import { useEffect, useRef, type MutableRefObject } from "react";

/** A ref that is true while the component is mounted; late answers check it before applying. */
export function useAlive(): MutableRefObject<boolean> {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
