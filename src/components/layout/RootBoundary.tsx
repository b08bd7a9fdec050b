import { ErrorBoundary, type JSX } from "solid-js";
import { captureException } from "../../lib/crash-reports";
import { CrashFallback } from "./CrashFallback";

// Catches what escapes the stores and views while rendering: reported as handled, then replaced
// by the crash fallback.
export function RootBoundary(props: { children: JSX.Element }) {
  return (
    <ErrorBoundary
      fallback={(error) => {
        captureException(error, { handled: true, mechanism: "boundary" });
        return <CrashFallback error={error} />;
      }}
    >
      {props.children}
    </ErrorBoundary>
  );
}
