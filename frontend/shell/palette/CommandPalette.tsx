import { createPortal } from "react-dom";
import { classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { useCommandPalette, type CommandPaletteProps } from "./useCommandPalette";
import "./palette.css";

export type { CommandPaletteProps } from "./useCommandPalette";

const listId = "command-palette-list";
const rowId = (i: number) => `command-palette-row-${i}`;

/** The keyboard way to everything: one search field over modes, projects, terminals, threads, workflows, prompts and actions. */
export function CommandPalette(props: CommandPaletteProps) {
  // Nothing of the palette runs while it is closed, so the stores' changes do not re-render it.
  return props.open ? <OpenPalette {...props} /> : null;
}

function OpenPalette(props: CommandPaletteProps) {
  const palette = useCommandPalette(props);
  const { onClose } = props;
  const { results, current, blank, emptyText } = palette;

  return createPortal(
    <div
      className="palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={palette.paletteRef}
        className="palette"
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        onKeyDown={palette.onKeyDown}
        onKeyUp={(e) => e.stopPropagation()}
      >
        <div className="palette-search">
          <Icon name="search" size={16} />
          <input
            ref={palette.inputRef}
            className="palette-input"
            value={palette.query}
            placeholder="Jump to a project, terminal, thread, agent, prompt or action"
            aria-label="Search commands"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={current >= 0 ? rowId(current) : undefined}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => palette.setQuery(e.target.value)}
          />
          <kbd className="palette-kbd">Esc</kbd>
        </div>
        <div
          ref={palette.listRef}
          id={listId}
          className="palette-list"
          role="listbox"
          aria-label="Results"
          onPointerMove={palette.onPointerMove}
        >
          {blank && results.length > 0 && <div className="palette-heading">Suggested</div>}
          {results.length === 0 && <div className="palette-empty">{emptyText}</div>}
          {results.map((entry, i) => (
            <div
              key={entry.id}
              id={rowId(i)}
              data-index={i}
              role="option"
              aria-selected={i === current}
              className={classNames("palette-row", i === current && "selected")}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => palette.runEntry(entry)}
            >
              <Icon name={entry.icon} size={15} />
              <span className="palette-label">{entry.label}</span>
              {entry.detail && <span className="palette-detail">{entry.detail}</span>}
              <span className="palette-category">{entry.category}</span>
            </div>
          ))}
        </div>
        <div className="palette-footer">
          <span>
            <kbd className="palette-kbd">↑</kbd>
            <kbd className="palette-kbd">↓</kbd> navigate
          </span>
          <span>
            <kbd className="palette-kbd">Enter</kbd> run
          </span>
          <span>
            <kbd className="palette-kbd">Esc</kbd> close
          </span>
        </div>
      </div>
    </div>,
    document.body,
  );
}
