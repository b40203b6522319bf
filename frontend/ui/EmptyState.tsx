import type { ReactNode } from "react";
import { Icon, type IconName } from "./Icon";
import "./ui.css";

export interface EmptyStateProps {
  icon: IconName;
  title: ReactNode;
  body: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon, title, body, action }: EmptyStateProps) {
  return (
    <div className="empty-state">
      <div className="empty-state-icon">
        <Icon name={icon} size={28} />
      </div>
      <div className="empty-state-title">{title}</div>
      <div className="empty-state-body">{body}</div>
      {action && <div className="empty-state-action">{action}</div>}
    </div>
  );
}
