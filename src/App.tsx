// The page's root: the splash outermost, then the query cache, the crash boundary and the stores,
// each able to use the ones outside it.
import { QueryClientProvider } from "@tanstack/solid-query";
import { ErrorBoundary } from "solid-js";
import { CrashFallback } from "./components/layout/CrashFallback";
import { SplashGate } from "./components/layout/SplashGate";
import { captureException } from "./lib/crash-reports";
import { createAppQueryClient } from "./lib/query-client";
import { AppContent } from "./screens/AppContent";
import { SyncProvider } from "./state/sync";
import { UpdaterProvider } from "./state/updater";

export default function App() {
  const client = createAppQueryClient();
  return (
    <SplashGate>
      <QueryClientProvider client={client}>
        <ErrorBoundary
          fallback={(error) => {
            captureException(error, { handled: true, mechanism: "boundary" });
            return <CrashFallback error={error} />;
          }}
        >
          <UpdaterProvider>
            <SyncProvider>
              <AppContent />
            </SyncProvider>
          </UpdaterProvider>
        </ErrorBoundary>
      </QueryClientProvider>
    </SplashGate>
  );
}
