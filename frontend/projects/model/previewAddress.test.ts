import { describe, expect, it } from "vitest";
import { validatePreviewAddress } from "./previewAddress";

const M1 = "Enter a local address, like localhost:3000.";
const M2 = "That doesn't look like a valid URL. Try something like localhost:3000.";
const M3 = "Ports run from 1 to 65535.";
const M4 = "Addresses with a username or password aren't allowed.";
const M5 = "Only local dev servers can be previewed here (localhost, 127.0.0.1 or [::1]).";
const M6 = (scheme: string) => `"${scheme}:" addresses can't be previewed. Use http:// or https://.`;

describe("validatePreviewAddress", () => {
  it.each([
    ["3000", "http://localhost:3000"],
    [":3000", "http://localhost:3000"],
    ["  0080 ", "http://localhost:80"],
    ["localhost", "http://localhost"],
    ["localhost.", "http://localhost"],
    ["LOCALHOST:5173", "http://localhost:5173"],
    ["https://localhost:8443/", "https://localhost:8443"],
    ["http://localhost:80", "http://localhost"],
    ["localhost:3000/app?x=1", "http://localhost:3000/app?x=1"],
    ["localhost:3000/#top", "http://localhost:3000/#top"],
    ["http://[::1]:8080", "http://localhost:8080"],
    ["[::1]", "http://localhost"],
    ["127.0.0.1:4200", "http://127.0.0.1:4200"],
    ["http://0x7f.0.0.1:3000", "http://127.0.0.1:3000"],
    ["http://2130706433:3000", "http://127.0.0.1:3000"],
    ["app.localhost:5173", "http://app.localhost:5173"],
    ["//localhost:1420", "http://localhost:1420"],
  ])("accepts %j as %s", (input, url) => {
    expect(validatePreviewAddress(input)).toEqual({ ok: true, url });
  });

  it.each([
    ["", M1],
    ["   ", M1],
    [null, M1],
    ["local host:3000", M2],
    ["localhost\\foo", M2],
    ["http://", M2],
    ["0", M3],
    [":0", M3],
    ["70000", M3],
    ["localhost:0", M3],
    ["localhost:70000", M3],
    ["user@localhost", M4],
    ["http://user:pw@localhost:3000", M4],
    ["http://evil.com@localhost", M4],
    ["http://localhost:3000@evil.com", M4],
    ["example.com", M5],
    ["https://example.com:3000", M5],
    ["localhost.evil.com", M5],
    ["evil.com#@localhost", M5],
    ["http://[::2]:3000", M5],
    ["192.168.1.10:3000", M5],
    ["127.0.0.2:3000", M5],
    ["http://localhost..:3000", M5],
    ["ftp://localhost", M6("ftp")],
    ["FILE:///etc/passwd", M6("file")],
    ["javascript:alert(1)", M6("javascript")],
    ["JavaScript:alert(1)", M6("javascript")],
    ["data:text/html,hi", M6("data")],
    ["view-source:http://localhost", M6("view-source")],
    ["ws://localhost:3000", M6("ws")],
    ["chrome://settings", M6("chrome")],
  ])("refuses %j", (input, reason) => {
    expect(validatePreviewAddress(input)).toEqual({ ok: false, reason });
  });
});
