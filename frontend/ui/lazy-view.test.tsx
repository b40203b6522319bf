import { act, render, screen } from "@testing-library/react";
import { Component, useState, type ReactNode } from "react";
import { lazyView, preloadLazyViews } from "./lazy-view";

class Catch extends Component<{ children: ReactNode }, { message: string | null }> {
  state = { message: null as string | null };
  static getDerivedStateFromError(error: unknown) {
    return { message: error instanceof Error ? error.message : String(error) };
  }
  render() {
    return this.state.message === null ? this.props.children : <p>failed: {this.state.message}</p>;
  }
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function Switcher({ view }: { view: ReactNode }) {
  const [shown, setShown] = useState(false);
  return (
    <>
      <button onClick={() => setShown(true)}>show</button>
      {shown && view}
    </>
  );
}

describe("lazyView", () => {
  it("renders a view whose code was preloaded in the same commit as the click that shows it", async () => {
    let loads = 0;
    const loaded = deferred<void>();
    const Preloaded = lazyView<{ name: string }>(() => {
      loads++;
      return Promise.resolve(({ name }: { name: string }) => <h2>{`Factory of ${name}`}</h2>).finally(() => loaded.resolve());
    });
    preloadLazyViews();
    await act(() => loaded.promise);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    render(<Switcher view={<Preloaded name="alpha" />} />);
    // No awaiting: the content must be there when the click's update has been committed.
    act(() => screen.getByRole("button", { name: "show" }).click());
    expect(screen.getByRole("heading").textContent).toBe("Factory of alpha");
    expect(loads).toBe(1);
  });

  it("loads on first render when not preloaded, shows nothing until the code arrives, then the view", async () => {
    const code = deferred<(p: { n: number }) => ReactNode>();
    let loads = 0;
    const View = lazyView<{ n: number }>(
      () => {
        loads++;
        return code.promise;
      },
      { preload: false },
    );
    const { container, rerender } = render(<View n={1} />);
    expect(container.textContent).toBe("");
    await act(async () => code.resolve(({ n }) => <span>{`view ${n}`}</span>));
    expect(container.textContent).toBe("view 1");
    rerender(<View n={2} />);
    expect(container.textContent).toBe("view 2");
    render(<View n={3} />);
    expect(loads).toBe(1);
  });

  it("reports code that failed to load to the error boundary", async () => {
    const code = deferred<() => ReactNode>();
    const View = lazyView(() => code.promise, { preload: false });
    // The page reports a render error as an uncaught one before the boundary takes it.
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const swallow = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", swallow);
    try {
      render(
        <Catch>
          <View />
        </Catch>,
      );
      await act(async () => code.reject(new Error("chunk missing")));
      expect(screen.getByText("failed: chunk missing")).toBeTruthy();
    } finally {
      window.removeEventListener("error", swallow);
      quiet.mockRestore();
    }
  });

  it("loads and mounts nothing until mountWhen first holds, then stays mounted", async () => {
    let loads = 0;
    const View = lazyView<{ open: boolean }>(
      () => {
        loads++;
        return Promise.resolve(({ open }: { open: boolean }) => <span>{open ? "open" : "closed"}</span>);
      },
      { preload: false, mountWhen: (p) => p.open },
    );
    const { container, rerender } = render(<View open={false} />);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(loads).toBe(0);
    expect(container.textContent).toBe("");
    rerender(<View open={true} />);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(container.textContent).toBe("open");
    rerender(<View open={false} />);
    expect(container.textContent).toBe("closed");
  });
});
