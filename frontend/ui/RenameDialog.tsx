import { useEffect, useId, useState, type ReactNode } from "react";
import { Button } from "./Button";
import { Modal } from "./Modal";

export interface RenameDialogProps {
  open: boolean;
  title: ReactNode;
  label?: string;
  initialValue?: string;
  placeholder?: string;
  confirmText?: string;
  onConfirm: (value: string) => void;
  onClose: () => void;
}

/** One text field; Enter or the confirm button hands the text over exactly as typed. */
export function RenameDialog({
  open,
  title,
  label,
  initialValue = "",
  placeholder,
  confirmText = "Save",
  onConfirm,
  onClose,
}: RenameDialogProps) {
  const [value, setValue] = useState(initialValue);
  const fieldId = useId();

  useEffect(() => {
    if (open) setValue(initialValue);
  }, [open, initialValue]);

  const confirm = () => {
    onConfirm(value);
    onClose();
  };

  return (
    <Modal
      open={open}
      title={title}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" onClick={confirm}>
            {confirmText}
          </Button>
        </>
      }
    >
      <div className="field">
        {label && (
          <label className="field-label" htmlFor={fieldId}>
            {label}
          </label>
        )}
        <input
          id={fieldId}
          className="text-input"
          value={value}
          placeholder={placeholder}
          aria-label={label ? undefined : typeof title === "string" ? title : undefined}
          data-autofocus
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
            e.preventDefault();
            confirm();
          }}
        />
      </div>
    </Modal>
  );
}
