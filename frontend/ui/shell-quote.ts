/**
 * Wraps a text in double quotes for showing or pasting a path, escaping inner double quotes.
 * Inside double quotes a POSIX shell still expands "$", "`" and "\", so this is NOT safe for
 * building a command line from outside input; never use it for that.
 */
export function shellQuote(text: string): string {
  if (text === "") return "";
  return `"${text.replace(/"/g, '\\"')}"`;
}
