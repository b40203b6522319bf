import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import { contextMenuPosition, estimatedMenuHeight, menuPlacement } from "./menu-placement";
import { Modal } from "./Modal";

const action = (label: string, extra: Partial<Extract<MenuItem, { label: string }>> = {}): MenuItem => ({
  label,
  onSelect: () => {},
  ...extra,
});

describe("menu placement", () => {
  const three = [action("a"), action("b"), { kind: "sep" } as const, action("c")];

  it("estimates 10 px plus 30 per action and 9 per separator", () => {
    expect(estimatedMenuHeight(three)).toBe(109);
  });

  it.each([
    [990, 10, { left: 796, top: 10 }],
    [100, 780, { left: 100, top: 683 }],
    [-20, -5, { left: 8, top: 8 }],
    [400, 300, { left: 400, top: 300 }],
  ])("a menu opened at (%i, %i) in a 1000 x 800 window sits at %j", (x, y, expected) => {
    expect(menuPlacement(x, y, three, { width: 1000, height: 800 })).toEqual(expected);
  });

  it("opens at the pointer and claims the event", () => {
    const e = { clientX: 12, clientY: 34, currentTarget: null, target: null, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    expect(contextMenuPosition(e)).toEqual({ x: 12, y: 34 });
    expect(e.preventDefault).toHaveBeenCalled();
    expect(e.stopPropagation).toHaveBeenCalled();
  });

  it("opens under the element when asked from the keyboard", () => {
    const el = document.createElement("div");
    el.getBoundingClientRect = () => ({ left: 40, bottom: 100, top: 80, right: 90, width: 50, height: 20, x: 40, y: 80, toJSON() {} });
    const e = { clientX: 0, clientY: 0, currentTarget: el, target: el, preventDefault() {}, stopPropagation() {} };
    expect(contextMenuPosition(e)).toEqual({ x: 40, y: 104 });
  });
});

describe("ContextMenu", () => {
  afterEach(() => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1024 });
  });

  it("is placed inside the window", () => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1000 });
    render(<ContextMenu x={990} y={10} items={[action("a")]} onClose={() => {}} />);
    expect(screen.getByRole("menu").style.left).toBe("796px");
  });

  it("focuses the first enabled item and moves with the arrow keys, wrapping and skipping disabled items", () => {
    render(
      <ContextMenu
        x={10}
        y={10}
        items={[action("Off", { disabled: true }), action("One"), { kind: "sep" }, action("Two"), action("Gone", { disabled: true })]}
        onClose={() => {}}
      />,
    );
    const focused = () => (document.activeElement as HTMLElement).textContent;
    expect(focused()).toBe("One");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(focused()).toBe("Two");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(focused()).toBe("One");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(focused()).toBe("Two");
  });

  it("closes first and then runs the item", async () => {
    const order: string[] = [];
    render(
      <ContextMenu x={0} y={0} items={[action("Rename", { onSelect: () => order.push("select") })]} onClose={() => order.push("close")} />,
    );
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    expect(order).toEqual(["close", "select"]);
  });

  it("never runs a disabled item", async () => {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(<ContextMenu x={0} y={0} items={[action("Nope", { disabled: true, onSelect })]} onClose={onClose} />);
    await userEvent.click(screen.getByRole("menuitem", { name: "Nope" }));
    expect(onSelect).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["a press outside", () => fireEvent.pointerDown(document.body), 1],
    ["a press inside", () => fireEvent.pointerDown(screen.getByRole("menuitem", { name: "A" })), 0],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" }), 1],
    ["the window losing focus", () => fireEvent.blur(window), 1],
    ["a resize", () => fireEvent(window, new Event("resize")), 1],
    ["a scroll of the page", () => fireEvent.scroll(document), 1],
  ])("%s calls onClose %i time(s)", (_label, act, times) => {
    const onClose = vi.fn();
    render(<ContextMenu x={0} y={0} items={[action("A")]} onClose={onClose} />);
    act();
    expect(onClose).toHaveBeenCalledTimes(times);
  });

  it("Escape closes only the menu, not the dialog behind it; the next Escape closes the dialog", () => {
    function Host() {
      const [dialog, setDialog] = useState(true);
      const [menu, setMenu] = useState(true);
      return (
        <Modal open={dialog} title="Dialog" onClose={() => setDialog(false)}>
          {menu && <ContextMenu x={5} y={5} items={[action("A")]} onClose={() => setMenu(false)} />}
        </Modal>
      );
    }
    render(<Host />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
