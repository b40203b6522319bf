// The loopback stand-in for an AI machine's model server (tests/fixtures/model_server), started
// as its own program and scripted through its control endpoints.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { BUILD } from "./driver.mjs";

export async function startModelServer() {
  const proc = spawn(join(BUILD, "fake-model-server"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((ok, bad) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d.toString();
      const m = /^PORT (\d+)$/m.exec(out);
      if (m) ok(Number(m[1]));
    });
    proc.once("exit", (code) => bad(new Error(`fake-model-server ended early (${code})`)));
  });
  const url = `http://127.0.0.1:${port}`;
  const control = async (method, path, body) => {
    const res = await fetch(`${url}/__fake/${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`fake-model-server ${method} ${path}: ${res.status}`);
    return res.json();
  };
  return {
    url,
    port,
    /** Appends scripted chat replies (see fake_model_server.h for the step format). */
    replies: (steps) => control("POST", "replies", steps),
    models: (body, status = 200) => control("PUT", "models", { body, status }),
    token: (token) => control("POST", "token", { token }),
    release: () => control("POST", "release"),
    requests: () => control("GET", "requests"),
    async stop() {
      proc.stdin.end();
      if (proc.exitCode === null) await new Promise((r) => proc.once("exit", r));
    },
  };
}

/** A streamed reply of `text` in a few content pieces, then `finish` and a usage chunk. */
export function textReply(text, finish = "stop") {
  const pieces = text.match(/.{1,4}/gsu) ?? [];
  return {
    events: [
      ...pieces.map((p) => ({ choices: [{ index: 0, delta: { content: p }, finish_reason: null }] })),
      { choices: [{ index: 0, delta: {}, finish_reason: finish }] },
      { choices: [], usage: { prompt_tokens: 12, completion_tokens: 7 } },
    ],
  };
}
