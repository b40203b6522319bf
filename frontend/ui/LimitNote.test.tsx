import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { LimitNote } from "./LimitNote";

function Field({ max, initial }: { max: number; initial: string }) {
  const [value, setValue] = useState(initial);
  return (
    <label>
      Name
      <input maxLength={max} value={value} onChange={(e) => setValue(e.target.value)} />
      <LimitNote value={value} max={max} />
    </label>
  );
}

describe("LimitNote", () => {
  it.each([
    { case: "short text", max: 80, typed: "a".repeat(10), kept: 10, note: false },
    { case: "one below the limit", max: 80, typed: "a".repeat(79), kept: 79, note: false },
    { case: "exactly at the limit", max: 80, typed: "a".repeat(80), kept: 80, note: true },
    { case: "a paste past the limit", max: 80, typed: "a".repeat(95), kept: 80, note: true },
    { case: "a small limit", max: 5, typed: "abcdefg", kept: 5, note: true },
  ])("$case: keeps $kept characters, note shown: $note", async ({ max, typed, kept, note }) => {
    render(<Field max={max} initial="" />);
    const input = screen.getByRole("textbox", { name: /Name/ });
    await userEvent.click(input);
    await userEvent.paste(typed);
    expect((input as HTMLInputElement).value).toHaveLength(kept);
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(note ? `${max} characters at most; the rest is left out` : null);
  });

  it("goes away once the text is shortened again", async () => {
    render(<Field max={5} initial="abcde" />);
    expect(screen.getByRole("status")).toBeTruthy();
    await userEvent.type(screen.getByRole("textbox", { name: /Name/ }), "{Backspace}");
    expect(screen.queryByRole("status")).toBeNull();
  });
});
