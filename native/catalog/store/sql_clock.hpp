#pragma once

// The catalog's clock, as SQL: the current UTC time to the millisecond in the one form every
// stored time takes ("2026-05-04T12:34:56.789Z"), so stored times compare and sort as text.
// A macro, because the statements and the schema that use it are literals joined at compile time.
#define QB_SQL_NOW "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
