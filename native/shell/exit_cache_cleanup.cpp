/*
 * Reads the configuration anew at exit and gives up silently when it cannot be had, the setting is
 * off or the folder is not authorised.
 */
#include "shell/exit_cache_cleanup.hpp"

#include "archives/cache_maintenance.hpp"
#include "settings/app_config_file.hpp"
#include "settings/sync_dir.hpp"

namespace qb::shell {

void cleanup_extraction_cache_on_exit() {
  auto config = settings::read_app_config();
  if (!config || !*config || !(*config)->clear_cache_on_exit) return;
  auto folder = settings::authorized_sync_dir((*config)->sync_dir);
  if (!folder) return;
  archives::remove_extraction_cache_at_exit(*folder);
}

}  // namespace qb::shell
