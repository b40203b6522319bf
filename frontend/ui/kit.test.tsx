import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Button, IconButton } from "./Button";
import { EmptyState } from "./EmptyState";
import { Icon, type IconName } from "./Icon";
import { iconNames, iconShapes, type IconShape } from "./icon-shapes";
import { shellQuote } from "./shell-quote";

describe("Icon", () => {
  it("has the fifty-eight named drawings", () => {
    expect(iconNames).toHaveLength(58);
    expect(iconNames).toEqual(
      expect.arrayContaining(["inbox", "panelLeftClose", "orb", "orbOff", "grip", "gitBranch", "starFilled", "micOff", "splitH"]),
    );
  });

  it.each(iconNames.map((n) => [n]))("%s draws a 24 x 24 stroke drawing", (name) => {
    const { container } = render(<Icon name={name} size={20} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("width")).toBe("20");
    expect(svg.getAttribute("fill")).toBe("none");
    expect(svg.getAttribute("stroke")).toBe("currentColor");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.children.length).toBeGreaterThan(0);
    const filled = [...svg.children].filter((c) => c.getAttribute("fill") === "currentColor").length;
    if (["starFilled", "more", "orb", "orbOff", "grip"].includes(name)) expect(filled).toBeGreaterThan(0);
    else expect(filled).toBe(0);
  });

  // A shape missing the attributes that place it renders nothing, so the icon loses a stroke.
  const placing: Record<string, string[]> = {
    line: ["x1", "y1", "x2", "y2"],
    rect: ["width", "height"],
    circle: ["cx", "cy", "r"],
    ellipse: ["cx", "cy", "rx", "ry"],
    path: ["d"],
    polyline: ["points"],
    polygon: ["points"],
  };
  it.each(iconNames.map((n) => [n]))("every shape of %s carries the attributes that place it", (name) => {
    for (const [tag, attrs] of iconShapes[name] as IconShape[]) {
      for (const attr of placing[tag]) expect(attrs[attr], `${tag}.${attr}`).toMatch(/\d/);
    }
  });

  it.each([["nope"], ["constructor"], ["toString"]])("draws nothing for the unknown name %s", (name) => {
    const { container } = render(<Icon name={name as IconName} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("buttons", () => {
  it.each([
    [{}, ["btn", "btn-secondary", "btn-md"], 16],
    [{ variant: "primary" as const, size: "sm" as const }, ["btn-primary", "btn-sm"], 14],
    [{ variant: "danger" as const }, ["btn-danger"], 16],
    [{ variant: "ghost" as const, className: "extra" }, ["btn-ghost", "extra"], 16],
  ])("Button %j has classes %j and a %ipx icon", (props, classes, iconSize) => {
    render(
      <Button icon="plus" {...props}>
        Add
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Add" });
    for (const cls of classes) expect(button.classList.contains(cls)).toBe(true);
    expect(button.getAttribute("type")).toBe("button");
    expect(button.querySelector("svg")!.getAttribute("width")).toBe(String(iconSize));
  });

  it("IconButton names itself and shows its label as the tooltip", () => {
    render(<IconButton icon="trash" label="Delete project" danger />);
    const button = screen.getByRole("button", { name: "Delete project" });
    expect(button.getAttribute("title")).toBe("Delete project");
    expect(button.classList.contains("icon-btn-danger")).toBe(true);
  });

  it("EmptyState shows icon, title, body and action", () => {
    render(<EmptyState icon="folder" title="No projects" body="Connect a folder." action={<button>Connect</button>} />);
    expect(screen.getByText("No projects")).toBeTruthy();
    expect(screen.getByText("Connect a folder.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy();
  });
});

describe("shellQuote", () => {
  it.each([
    ["", ""],
    ["/home/u/a b.png", '"/home/u/a b.png"'],
    ['a"b', '"a\\"b"'],
    ['""', '"\\"\\""'],
  ])("shellQuote(%j) = %j", (input, out) => expect(shellQuote(input)).toBe(out));
});
