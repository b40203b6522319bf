// Said at once when a text field is full, so that a name cut at its limit is never a surprise.
import "./ui.css";

export function LimitNote({ value, max }: { value: string; max: number }) {
  if (value.length < max) return null;
  return (
    <span className="field-label" role="status">
      {max.toLocaleString()} characters at most; the rest is left out
    </span>
  );
}
