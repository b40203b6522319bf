// Paths on this machine: the home folder comes from the native side, everything else is pure
// POSIX path arithmetic done in the page.
import { invoke } from "./ipc";

export const sep = "/";

export async function homeDir(): Promise<string> {
  const home = await invoke<unknown>("plugin:path|resolve_directory", { directory: "home" });
  if (typeof home !== "string" || home === "") throw "The home folder is unknown.";
  return home;
}

export function isAbsolute(path: string): boolean {
  return path.startsWith("/");
}

/** Collapses "." and "..", repeated and trailing slashes; "" becomes ".". */
export function normalize(path: string): string {
  if (path === "") return ".";
  const absolute = isAbsolute(path);
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (out.length > 0 && out[out.length - 1] !== "..") out.pop();
      else if (!absolute) out.push("..");
      continue;
    }
    out.push(part);
  }
  const body = out.join("/");
  if (absolute) return "/" + body;
  return body === "" ? "." : body;
}

export function join(...parts: string[]): string {
  const nonEmpty = parts.filter((p) => p !== "");
  return nonEmpty.length === 0 ? "." : normalize(nonEmpty.join("/"));
}

/** Joins from the right until an absolute path is reached; without one the result is rooted at "/". */
export function resolve(...parts: string[]): string {
  let acc = "";
  for (let i = parts.length - 1; i >= 0; i--) {
    const part = parts[i];
    if (part === "") continue;
    acc = acc === "" ? part : `${part}/${acc}`;
    if (isAbsolute(part)) break;
  }
  return normalize(isAbsolute(acc) ? acc : `/${acc}`);
}

function stripTrailingSlashes(path: string): string {
  let end = path.length;
  while (end > 1 && path[end - 1] === "/") end--;
  return path.slice(0, end);
}

export function dirname(path: string): string {
  const trimmed = stripTrailingSlashes(path);
  const cut = trimmed.lastIndexOf("/");
  if (cut < 0) return ".";
  if (cut === 0) return "/";
  return stripTrailingSlashes(trimmed.slice(0, cut));
}

export function basename(path: string, ext?: string): string {
  const trimmed = stripTrailingSlashes(path);
  if (trimmed === "/") return "";
  const base = trimmed.slice(trimmed.lastIndexOf("/") + 1);
  return ext && base.endsWith(ext) && base !== ext ? base.slice(0, -ext.length) : base;
}

/** The extension with its dot ("" for none, and for names that only begin with a dot). */
export function extname(path: string): string {
  const base = basename(path);
  const dot = base.lastIndexOf(".");
  return dot <= 0 ? "" : base.slice(dot);
}
