#pragma once

namespace qb::shell {

// The exit step that removes the extraction cache when the configuration asks for it. Acts only
// on the configured sync folder when it is authorised (absolute, canonical, existing); never
// stops the exit.
void cleanup_extraction_cache_on_exit();

}  // namespace qb::shell
