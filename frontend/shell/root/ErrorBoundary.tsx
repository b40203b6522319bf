import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "../../ui/Button";
import "./root.css";

interface Props {
  children: ReactNode;
}

interface State {
  error: unknown;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

/** Shows a crash screen instead of a blank window when anything below fails to render. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error("Unknown error") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Halvex shell crashed:", error, info.componentStack);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    // The whole layer moves the frameless window, so a broken page can still be dragged aside.
    return (
      <div className="crash-screen" role="alert" data-drag-region>
        <div className="crash-card">
          <h1>Halvex hit a problem</h1>
          <p>
            The window couldn't finish drawing. Your terminals' work on disk is untouched; reloading brings the app back and reopens your
            projects.
          </p>
          <pre className="crash-error" data-no-drag>
            {messageOf(this.state.error)}
          </pre>
          <div className="crash-actions">
            <Button variant="primary" onClick={() => window.location.reload()}>
              Reload Halvex
            </Button>
            <Button variant="ghost" onClick={() => this.setState({ error: null })}>
              Try again
            </Button>
          </div>
        </div>
      </div>
    );
  }
}
