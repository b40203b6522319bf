import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { Modal } from "./Modal";
import { openOverlayCount } from "./overlay-stack";
import { RenameDialog } from "./RenameDialog";

describe("Modal", () => {
  it("renders nothing and listens to nothing while closed", () => {
    const onClose = vi.fn();
    render(<Modal open={false} title="T" onClose={onClose} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(openOverlayCount()).toBe(0);
  });

  it("is a modal dialog named by its title, with a close button", async () => {
    const onClose = vi.fn();
    render(
      <Modal open title="Settings" onClose={onClose} footer={<button>OK</button>} headerAction={<span>extra</span>}>
        body
      </Modal>,
    );
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByText("extra")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" }), 1],
    ["a press on the backdrop", () => fireEvent.mouseDown(document.querySelector(".modal-overlay")!), 1],
    ["a press inside the dialog", () => fireEvent.mouseDown(screen.getByText("inside")), 0],
    ["another key", () => fireEvent.keyDown(window, { key: "Enter" }), 0],
    ["Escape while composing", () => fireEvent.keyDown(window, { key: "Escape", isComposing: true }), 0],
  ])("%s calls onClose %i time(s)", (_label, act, times) => {
    const onClose = vi.fn();
    render(
      <Modal open title="T" onClose={onClose}>
        <p>inside</p>
      </Modal>,
    );
    act();
    expect(onClose).toHaveBeenCalledTimes(times);
  });

  it("keeps Tab inside the dialog and gives the focus back when it closes", async () => {
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>opener</button>
          <Modal open={open} title="T" onClose={() => setOpen(false)} footer={<button>last</button>}>
            <input aria-label="first" data-autofocus />
          </Modal>
        </>
      );
    }
    const user = userEvent.setup();
    render(<Host />);
    const opener = screen.getByRole("button", { name: "opener" });
    await user.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText("first"));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "last" }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "last" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("with two dialogs stacked, Escape and backdrop presses close only the top one", () => {
    function Host() {
      const [outer, setOuter] = useState(true);
      const [inner, setInner] = useState(true);
      return (
        <>
          <Modal open={outer} title="Outer" onClose={() => setOuter(false)}>
            outer body
          </Modal>
          <Modal open={inner} title="Inner" onClose={() => setInner(false)}>
            inner body
          </Modal>
        </>
      );
    }
    render(<Host />);
    const [outerBackdrop] = document.querySelectorAll(".modal-overlay");
    fireEvent.mouseDown(outerBackdrop);
    expect(screen.getAllByRole("dialog")).toHaveLength(2);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getAllByRole("dialog").map((d) => d.textContent)).toEqual([expect.stringContaining("Outer")]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a dialog opened on top of another in the same update is still the top one", () => {
    function Host() {
      const [open, setOpen] = useState(false);
      const [closed, setClosed] = useState<string[]>([]);
      return (
        <>
          <button onClick={() => setOpen(true)}>both</button>
          <Modal open={open && !closed.includes("outer")} title="Outer" onClose={() => setClosed((c) => [...c, "outer"])}>
            <Modal open={open && !closed.includes("inner")} title="Inner" onClose={() => setClosed((c) => [...c, "inner"])}>
              x
            </Modal>
          </Modal>
          <output>{closed.join(",")}</output>
        </>
      );
    }
    render(<Host />);
    fireEvent.click(screen.getByText("both"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("status").textContent).toBe("inner");
  });
});

describe("ConfirmDialog", () => {
  it("confirms, then closes, in that order", async () => {
    const order: string[] = [];
    render(
      <ConfirmDialog
        open
        title="Delete?"
        body={<span>Really</span>}
        onConfirm={() => order.push("confirm")}
        onClose={() => order.push("close")}
      />,
    );
    expect(screen.getByText("Really")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(order).toEqual(["confirm", "close"]);
  });

  it("cancels without confirming", async () => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<ConfirmDialog open title="T" body="b" cancelText="Keep working" onConfirm={onConfirm} onClose={onClose} />);
    await userEvent.click(screen.getByRole("button", { name: "Keep working" }));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    [false, "btn-primary", "Go"],
    [true, "btn-danger", "Cancel"],
  ])("danger=%s styles the confirm button as %s and focuses %s", (danger, cls, focused) => {
    render(<ConfirmDialog open title="T" body="b" confirmText="Go" danger={danger} onConfirm={() => {}} onClose={() => {}} />);
    expect(screen.getByRole("button", { name: "Go" }).className).toContain(cls);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: focused }));
  });
});

describe("RenameDialog", () => {
  function Host({ initial = "alpha", onConfirm = (_v: string) => {} }) {
    const [open, setOpen] = useState(true);
    return (
      <>
        <button onClick={() => setOpen(true)}>reopen</button>
        <RenameDialog open={open} title="Rename" label="Name" initialValue={initial} onConfirm={onConfirm} onClose={() => setOpen(false)} />
      </>
    );
  }

  it("focuses the field and confirms on Enter with the text exactly as typed", async () => {
    const onConfirm = vi.fn();
    const user = userEvent.setup();
    render(<Host onConfirm={onConfirm} />);
    const field = screen.getByLabelText("Name");
    expect(document.activeElement).toBe(field);
    await user.clear(field);
    await user.type(field, "  spaced  {Enter}");
    expect(onConfirm).toHaveBeenCalledWith("  spaced  ");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("accepts an empty text; the caller decides what it means", async () => {
    const onConfirm = vi.fn();
    render(<Host onConfirm={onConfirm} />);
    await userEvent.clear(screen.getByLabelText("Name"));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onConfirm).toHaveBeenCalledWith("");
  });

  it("ignores Enter while an input method is composing", () => {
    const onConfirm = vi.fn();
    render(<Host onConfirm={onConfirm} />);
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter", isComposing: true });
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("shows the initial value again when reopened after a cancel", async () => {
    const user = userEvent.setup();
    render(<Host />);
    await user.type(screen.getByLabelText("Name"), "-typed");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByRole("button", { name: "reopen" }));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("alpha");
  });

  it("resets the field when the initial value changes while open", () => {
    const { rerender } = render(<Host initial="one" />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "edited" } });
    rerender(<Host initial="two" />);
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("two");
  });
});

describe("overlay bookkeeping", () => {
  it("releases a dialog's layer when it unmounts", () => {
    const { unmount } = render(<Modal open title="T" onClose={() => {}} />);
    expect(openOverlayCount()).toBe(1);
    act(() => unmount());
    expect(openOverlayCount()).toBe(0);
  });
});
