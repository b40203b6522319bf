// The rule for what the dock's browser preview may show: local dev servers only, over http(s).

export type PreviewAddressResult = { ok: true; url: string } | { ok: false; reason: string };

export const commonDevPorts = [3000, 5173, 4200, 8080, 8000, 5000, 1420] as const;

const EMPTY = "Enter a local address, like localhost:3000.";
const MALFORMED = "That doesn't look like a valid URL. Try something like localhost:3000.";
const BAD_PORT = "Ports run from 1 to 65535.";
const CREDENTIALS = "Addresses with a username or password aren't allowed.";
const NOT_LOCAL = "Only local dev servers can be previewed here (localhost, 127.0.0.1 or [::1]).";
const badScheme = (scheme: string) => `"${scheme.toLowerCase()}:" addresses can't be previewed. Use http:// or https://.`;

/** Schemes that need no slashes, refused by name so they never read as a host called "javascript". */
const REFUSED_SCHEMES = ["javascript", "data", "file", "blob", "about", "vbscript", "mailto", "view-source", "ws", "wss", "ftp"];

export function isLocalPreviewHost(host: string): boolean {
  const lower = host.toLowerCase();
  return lower === "localhost" || lower.endsWith(".localhost") || lower === "127.0.0.1" || lower === "[::1]";
}

const fail = (reason: string): PreviewAddressResult => ({ ok: false, reason });

export function validatePreviewAddress(input: string | null | undefined): PreviewAddressResult {
  const text = (input ?? "").trim();
  if (!text) return fail(EMPTY);
  if (/[\s\\]/.test(text)) return fail(MALFORMED);

  const portOnly = /^:?(\d+)$/.exec(text);
  if (portOnly) {
    const port = Number(portOnly[1]);
    if (!Number.isInteger(port) || port < 1 || port > 65535) return fail(BAD_PORT);
    return { ok: true, url: `http://localhost:${port}` };
  }

  let address: string;
  const withScheme = /^([a-z][a-z0-9+.-]*):\/\//i.exec(text);
  if (withScheme) {
    const scheme = withScheme[1].toLowerCase();
    if (scheme !== "http" && scheme !== "https") return fail(badScheme(scheme));
    address = text;
  } else if (text.startsWith("//")) {
    address = `http:${text}`;
  } else {
    const lower = text.toLowerCase();
    const refused = REFUSED_SCHEMES.find((scheme) => lower.startsWith(`${scheme}:`));
    if (refused) return fail(badScheme(text.slice(0, text.indexOf(":"))));
    address = `http://${text}`;
  }

  const afterScheme = address.slice(address.indexOf("://") + 3);
  const authority = afterScheme.split(/[/?#]/, 1)[0];
  if (authority.includes("@")) return fail(CREDENTIALS);

  let url: URL;
  try {
    url = new URL(address);
  } catch {
    const port = /:(\d+)$/.exec(authority);
    return fail(port && Number(port[1]) > 65535 ? BAD_PORT : MALFORMED);
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return fail(MALFORMED);
  if (url.username || url.password) return fail(CREDENTIALS);

  let host = url.hostname;
  const original = host;
  if (host.endsWith(".") && !host.endsWith("..")) host = host.slice(0, -1);
  if (!isLocalPreviewHost(host)) return fail(NOT_LOCAL);
  if (host === "[::1]") host = "localhost";
  if (url.port === "0") return fail(BAD_PORT);
  if (host !== original) {
    url.hostname = host;
    if (!isLocalPreviewHost(url.hostname)) return fail(NOT_LOCAL);
  }

  const bare = url.pathname === "/" && !url.search && !url.hash;
  return { ok: true, url: bare ? url.origin : url.href };
}
