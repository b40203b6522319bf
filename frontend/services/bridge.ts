// The bridge file (bridge.ini), written natively through a temporary file and a rename.
import { invoke } from "../platform/ipc";

export function writeBridgeFile(contents: string): Promise<null> {
  return invoke<null>("bridge_write", { contents });
}
