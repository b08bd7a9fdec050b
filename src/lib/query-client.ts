// The one query cache of the page. Nothing polls: the back end announces catalog changes and
// ./query-invalidation marks the matching entries stale.
import { QueryClient } from "@tanstack/solid-query";

export const GC_TIME_MS = 5 * 60 * 1000;

export function createAppQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        // The page talks only to its own back end, so a machine that is offline must still show
        // its library.
        networkMode: "always",
        retry: false,
        staleTime: 0,
        gcTime: GC_TIME_MS,
      },
      mutations: { networkMode: "always" },
    },
  });
}
