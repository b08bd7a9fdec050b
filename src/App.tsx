// The page's root: the splash outermost, then the query cache, the crash boundary and the stores,
// each able to use the ones outside it.
import { QueryClientProvider } from "@tanstack/solid-query";
import { RootBoundary } from "./components/layout/RootBoundary";
import { SplashGate } from "./components/layout/SplashGate";
import { WindowControls } from "./components/layout/WindowControls";
import { createAppQueryClient } from "./lib/query-client";
import { AppContent } from "./screens/AppContent";
import { AuthProvider } from "./state/auth";
import { ConfigProvider } from "./state/config";
import { LibraryProvider } from "./state/library";
import { SyncProvider } from "./state/sync";
import { UpdaterProvider } from "./state/updater";

export default function App() {
  const client = createAppQueryClient();
  return (
    <>
      <SplashGate>
        <QueryClientProvider client={client}>
          <RootBoundary>
            <ConfigProvider>
              <AuthProvider>
                <UpdaterProvider>
                  <LibraryProvider>
                    <SyncProvider>
                      <AppContent />
                    </SyncProvider>
                  </LibraryProvider>
                </UpdaterProvider>
              </AuthProvider>
            </ConfigProvider>
          </RootBoundary>
        </QueryClientProvider>
      </SplashGate>
      {/* Above every screen and sheet, the splash included: the window can always be closed. */}
      <WindowControls />
    </>
  );
}
