import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { formatInline, parseMarkdown, type Block, type Inline } from "./markdown";
import { Markdown } from "./Markdown";

const t = (text: string): Inline => ({ kind: "text", text });
const p = (...content: Inline[]): Block => ({ kind: "paragraph", content });

describe("parseMarkdown", () => {
  const cases: [string, string, Block[]][] = [
    [
      "a sentence ending a paragraph before a bold heading with text",
      "Done. **Next steps** run the tests",
      [p(t("Done.")), p({ kind: "bold", text: "Next steps" }, t(" run the tests"))],
    ],
    ["a semicolon before bold is dropped", "a; **b** c", [p(t("a")), p({ kind: "bold", text: "b" }, t(" c"))]],
    ["an em dash before bold is dropped", "intro — **Plan** next", [p(t("intro")), p({ kind: "bold", text: "Plan" }, t(" next"))]],
    [
      "a sentence ended inside bold splits from the next sentence",
      "**Done.** Then more",
      [{ kind: "heading", level: 3, content: [t("Done.")] }, p(t("Then more"))],
    ],
    [
      "a bold line after a paragraph line is a level-3 heading",
      "text\n**Summary:**\nmore",
      [p(t("text")), { kind: "heading", level: 3, content: [t("Summary:")] }, p(t("more"))],
    ],
    [
      "a heading glued to a paragraph line",
      "line\n## Title\nbody",
      [p(t("line")), { kind: "heading", level: 2, content: [t("Title")] }, p(t("body"))],
    ],
    ["seven hashes are a paragraph", "####### x", [p(t("####### x"))]],
    ["a rule", "a\n\n---\n\nb", [p(t("a")), { kind: "rule" }, p(t("b"))]],
    ["paragraph lines keep their breaks; CRLF and trailing blanks go", "a  \r\nb\t\r\n", [p(t("a\nb"))]],
    ["three or more line feeds collapse", "a\n\n\n\n\nb", [p(t("a")), p(t("b"))]],
    ["a fence with a language tag", "```ts\nconst x = 1;\n```", [{ kind: "code", text: "const x = 1;" }]],
    ["a fence without a tag", "```\nx\n```", [{ kind: "code", text: "x" }]],
    ["an unclosed fence makes the rest code", "before\n```\nx **y**", [p(t("before")), { kind: "code", text: "x **y**" }]],
    [
      "a list runs over its items whatever the marker, with continuation lines",
      "- a\ncont\n1. b",
      [{ kind: "list", ordered: false, items: [[t("a cont")], [t("b")]] }],
    ],
    ["a numbered list", "1) one\n2. *two*", [{ kind: "list", ordered: true, items: [[t("one")], [{ kind: "italic", text: "two" }]] }]],
    [
      "a table with alignments, an escaped bar and a short row",
      "|a|b|\n|:-:|--:|\n|1\\|2|",
      [{ kind: "table", header: [[t("a")], [t("b")]], align: ["center", "right"], rows: [[[t("1|2")], []]] }],
    ],
    [
      "extra cells are dropped and a plain line ends the table",
      "a | b\n:-- | ---\n1 | 2 | 3\nafter",
      [
        {
          kind: "table",
          header: [[t("a")], [t("b")]],
          align: ["left", null],
          rows: [[[t("1")], [t("2")]]],
        },
        p(t("after")),
      ],
    ],
    [
      "a separator row under a paragraph line is its own paragraph",
      "text\n| a | b |\n|---|---|\n| 1 | 2 |",
      [p(t("text\n| a | b |")), p(t("|---|---|\n| 1 | 2 |"))],
    ],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(parseMarkdown(input)).toEqual(expected);
  });
});

describe("formatInline", () => {
  const cases: [string, string, string[] | undefined, Inline[]][] = [
    ["an unpaired star stays plain", "a * b", undefined, [t("a * b")]],
    ["backticks inside bold stay plain", "**`x`**", undefined, [{ kind: "bold", text: "`x`" }]],
    ["bold inside code stays plain", "`**x**`", undefined, [{ kind: "code", text: "**x**" }]],
    ["italic stops at a line feed", "*a\nb*", undefined, [t("*a\nb*")]],
    ["the longest mention wins", "@anna hi", ["ann", "anna"], [{ kind: "mention", text: "@anna" }, t(" hi")]],
    ["no word boundary for mentions", "@anna", ["ann"], [{ kind: "mention", text: "@ann" }, t("a")]],
    ["mention names are literal", "@a.b @axb", [" a.b ", " "], [{ kind: "mention", text: "@a.b" }, t(" @axb")]],
    ["no mentions without names", "@ann", undefined, [t("@ann")]],
  ];
  it.each(cases)("%s", (_name, input, mentions, expected) => {
    expect(formatInline(input, mentions)).toEqual(expected);
  });
});

describe("Markdown", () => {
  it("renders the element tree", () => {
    const { container } = render(
      <Markdown text={"# Title\n\nSay **hi** to @ann\n\n- one\n\n|a|\n|-|-|\n|b|\n\n```\ncode\n```"} mentions={["ann"]} />,
    );
    expect(container.querySelector("h1")?.textContent).toBe("Title");
    expect(container.querySelector("p strong")?.textContent).toBe("hi");
    expect(container.querySelector(".md-mention")?.textContent).toBe("@ann");
    expect(container.querySelector("ul li")?.textContent).toBe("one");
    expect([...container.querySelectorAll("th")].map((c) => c.textContent)).toEqual(["a"]);
    expect(container.querySelector("pre.md-code")?.textContent).toBe("code");
  });

  it("replaces its elements when the text grows, as a streamed reply does, and aligns table columns", () => {
    const { container, rerender } = render(<Markdown text={"first part"} />);
    expect([...container.querySelectorAll("p")].map((p) => p.className)).toEqual(["md-paragraph"]);
    rerender(<Markdown text={"first part\nmore\n\n| a | b |\n|:-:|--:|\n| 1 | 2 |"} />);
    // A paragraph over two lines is the one that keeps its line breaks.
    expect([...container.querySelectorAll("p")].map((p) => [p.textContent, p.className])).toEqual([
      ["first part\nmore", "md-paragraph md-lines"],
    ]);
    expect([...container.querySelectorAll("td")].map((c) => [c.textContent, c.style.textAlign])).toEqual([
      ["1", "center"],
      ["2", "right"],
    ]);
  });

  const hostile = [
    "<script>window.__pwned = 1</script>",
    '<img src=x onerror="window.__pwned = 1">',
    "[click](javascript:window.__pwned=1)",
    "`<b>x</b>` **<i>y</i>**",
  ];
  it.each(hostile)("shows %s as text", (text) => {
    const { container } = render(<Markdown text={text} />);
    expect(container.querySelector("script, img, a, b, i, iframe")).toBeNull();
    expect(container.textContent).toContain(text.includes("`") ? "<b>x</b>" : text);
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("keeps deeply indented lists flat", () => {
    const text = Array.from({ length: 2000 }, (_, i) => `${" ".repeat(i % 200)}- item ${i}`).join("\n");
    const { container } = render(<Markdown text={text} />);
    expect(container.querySelectorAll("ul")).toHaveLength(1);
    expect(container.querySelectorAll("li")).toHaveLength(2000);
  });

  // Pathological inputs for backtracking patterns: each finishes in linear time or the test times out.
  const big = 1 << 20;
  const pathological: [string, string][] = [
    ["a 1 MB paragraph", "word ".repeat(big / 5)],
    ["a 1 MB run of stars", "x" + "*".repeat(big)],
    ["a 1 MB run of star pairs", "x **a*".repeat(big / 6)],
    ["a 1 MB run of blanks before text", " ".repeat(big) + "x"],
    ["a 1 MB run of bars and dashes", "|-".repeat(big / 2)],
    ["a 1 MB run of blanks and dashes", " —".repeat(big / 2) + " x"],
    ["an opening backtick and 1 MB of text", "`" + "a".repeat(big)],
  ];
  it.each(pathological)("renders %s as text", (_name, text) => {
    const blocks = parseMarkdown(text);
    const shown = blocks.flatMap((b) => (b.kind === "paragraph" ? b.content.map((c) => c.text) : []));
    expect(shown.join("").replace(/\s/g, "").length).toBeGreaterThan(0);
  });
});
