export type StatusDotColor = "success" | "warning" | "error" | "info" | "primary";

export interface StatusDotProps {
  color: StatusDotColor;
  size?: "sm" | "md";
  pulse?: boolean;
}

const COLORS: Record<StatusDotColor, string> = {
  success: "bg-success",
  warning: "bg-warning",
  error: "bg-error",
  info: "bg-info",
  primary: "bg-primary",
};

export function StatusDot(props: StatusDotProps) {
  return (
    <span
      aria-hidden="true"
      data-color={props.color}
      class={`inline-block shrink-0 rounded-full transition-colors duration-500 ${COLORS[props.color]} ${(props.size ?? "md") === "sm" ? "size-1.5" : "size-2"}`}
      classList={{ "animate-pulse": !!props.pulse }}
    />
  );
}
