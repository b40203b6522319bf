// Comparing project folders.

function normalised(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+$/, "");
}

/**
 * Whether two paths name the same project folder: "\" counts as "/" and trailing separators are
 * ignored. Letter case is kept (D10): Linux file systems tell "Proj" and "proj" apart, and folding
 * case would make the second folder impossible to connect.
 */
export function samePath(a: string, b: string): boolean {
  return normalised(a) === normalised(b);
}
