import type { JSX } from "solid-js";

export interface ButtonProps {
  variant?: "primary" | "secondary" | "danger";
  type?: "button" | "submit";
  disabled?: boolean;
  title?: string;
  onClick?: (event: MouseEvent) => void;
  class?: string;
  children: JSX.Element;
}

const VARIANTS = {
  primary: "text-primary hover:text-primary-hover",
  secondary: "text-foreground-secondary hover:text-foreground",
  danger: "text-error hover:text-error/80",
} as const;

const THIN_SPACE = "\u2009";

// A bracketed word: "[ sync ]" with thin spaces inside the brackets.
export function Button(props: ButtonProps) {
  return (
    <button
      type={props.type ?? "button"}
      disabled={props.disabled}
      title={props.title}
      onClick={(event) => props.onClick?.(event)}
      class={`inline-flex shrink-0 items-center font-mono text-sm whitespace-nowrap transition-colors duration-150 disabled:cursor-not-allowed disabled:opacity-50 ${VARIANTS[props.variant ?? "primary"]} ${props.class ?? ""}`}
    >
      {"["}
      {THIN_SPACE}
      {props.children}
      {THIN_SPACE}
      {"]"}
    </button>
  );
}
