// A virtual X display of its own for one measurement. Programs started one after another on the
// same Xvfb got slower from the second one on (a 64 MiB flood took 12.8-13.4 s instead of
// 7.1-8.5 s), so rounds that compare runs each get a fresh display.
import { spawn } from "node:child_process";

/** Runs `fn` with DISPLAY set to a new Xvfb screen of `size`; stops the server afterwards. */
export async function onOwnDisplay(fn, size = "1600x1000x24") {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    server.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named its display`)));
    server.once("error", reject);
  });
  const before = process.env.DISPLAY;
  process.env.DISPLAY = display;
  try {
    return await fn();
  } finally {
    if (before === undefined) delete process.env.DISPLAY;
    else process.env.DISPLAY = before;
    const ended = new Promise((r) => server.once("exit", r));
    server.kill("SIGTERM");
    await ended;
  }
}
