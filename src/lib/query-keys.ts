// The keys of every cached library read. Keys compare by value (object members in sorted order),
// and a shorter key addresses every key that begins with it.
import type { FilterRequest, SyncFilter } from "./bindings";

export const queryKeys = {
  library: {
    all: ["library"] as const,
    producers: (syncDir: string, filter: FilterRequest) =>
      ["library", "producers", syncDir, filter] as const,
    stats: (syncDir: string) => ["library", "stats", syncDir] as const,
    tags: (syncDir: string, filter: FilterRequest) => ["library", "tags", syncDir, filter] as const,
    producerDetail: (
      syncDir: string,
      producer: string,
      syncFilter: SyncFilter,
      filter: FilterRequest,
    ) => ["library", "producerDetail", syncDir, producer, syncFilter, filter] as const,
  },
};
