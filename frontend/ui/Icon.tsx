import { createElement, type SVGProps } from "react";
import { iconShapes, type IconName } from "./icon-shapes";

export type { IconName } from "./icon-shapes";

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "name"> {
  name: IconName;
  size?: number;
}

/** A 24 x 24 line drawing scaled to `size`, in the current text colour; unknown names draw nothing. */
export function Icon({ name, size = 16, ...rest }: IconProps) {
  const shapes = Object.prototype.hasOwnProperty.call(iconShapes, name) ? iconShapes[name] : undefined;
  if (!shapes) return null;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {shapes.map(([tag, attrs], i) => createElement(tag, { key: i, ...attrs }))}
    </svg>
  );
}
