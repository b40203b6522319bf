// Follows what the user types into a pane to name its cell after the last submitted prompt.

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";
const MIN_PROMPT = 4;
const MAX_PROMPT = 200;

export class PromptTracker {
  private line = "";

  /** Drops the line typed so far. */
  forget(): void {
    this.line = "";
  }

  /** Feeds data sent to the session; returns the prompts it submitted. */
  feed(data: string): string[] {
    const submitted: string[] = [];
    if (data.startsWith(PASTE_START)) {
      this.line += data.split(PASTE_START).join("").split(PASTE_END).join("").replace(/\r\n?/g, "\n");
      return submitted;
    }
    if (data.startsWith("\x1b")) {
      if (data === "\x1b") this.line = "";
      else if (data[1] === "\r") this.line += " ";
      return submitted;
    }
    for (const ch of data) {
      const code = ch.codePointAt(0)!;
      if (ch === "\r" || ch === "\n") {
        const prompt = this.line.replace(/\s+/g, " ").trim();
        if (prompt.length >= MIN_PROMPT && !prompt.startsWith("/")) submitted.push(prompt.slice(0, MAX_PROMPT));
        this.line = "";
      } else if (code === 127 || code === 8) {
        this.line = [...this.line].slice(0, -1).join("");
      } else if (code === 21 || code === 3 || code === 27) {
        this.line = "";
      } else if (code >= 32) {
        this.line += ch;
      }
    }
    return submitted;
  }
}
