// Every failure the back end answers, in words a person can read: a text as it is (its known
// codes spelled out), an error object by what it says, never as raw JSON.

const CODE_WORDS: Record<string, string> = {
  no_catalog: "the sync folder has no catalog yet",
  unauthorized_sync_dir: "the sync folder is not the configured one",
};

function textWords(text: string): string {
  return CODE_WORDS[text] ?? text;
}

export function errorWords(value: unknown): string {
  if (typeof value === "string") return textWords(value);
  if (value instanceof Error) return value.message;
  if (typeof value !== "object" || value === null) return String(value);
  const record = value as Record<string, unknown>;
  // A run's error value: its code is for the flows, its message for people.
  if (typeof record.message === "string") return textWords(record.message);
  // The filter queries' errors.
  if (typeof record.Database === "string") {
    return `the library could not be read: ${textWords(record.Database)}`;
  }
  if (typeof record.InvalidFilter === "string") {
    return `the filter could not be used: ${textWords(record.InvalidFilter)}`;
  }
  const texts = Object.values(record).filter((v): v is string => typeof v === "string");
  return texts.length === 1 ? textWords(texts[0]!) : "an unexpected error";
}
