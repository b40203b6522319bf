// The package information the native side was built with.
import { invoke } from "./ipc";

export const appName = () => invoke<string>("plugin:app|name");
export const appVersion = () => invoke<string>("plugin:app|version");
export const appIdentifier = () => invoke<string>("plugin:app|identifier");
