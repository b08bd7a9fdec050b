// The page's root: the splash outermost, then the query cache, the crash boundary and the stores,
// each able to use the ones outside it.
import { QueryClientProvider } from "@tanstack/solid-query";
import { RootBoundary } from "./components/layout/RootBoundary";
import { SplashGate } from "./components/layout/SplashGate";
import { createAppQueryClient } from "./lib/query-client";
import { AppContent } from "./screens/AppContent";
import { SyncProvider } from "./state/sync";
import { UpdaterProvider } from "./state/updater";

export default function App() {
  const client = createAppQueryClient();
  return (
    <SplashGate>
      <QueryClientProvider client={client}>
        <RootBoundary>
          <UpdaterProvider>
            <SyncProvider>
              <AppContent />
            </SyncProvider>
          </UpdaterProvider>
        </RootBoundary>
      </QueryClientProvider>
    </SplashGate>
  );
}
