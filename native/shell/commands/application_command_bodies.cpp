/*
 * Builds a new `CommandBodies` on each call by handing the same object to one install function per
 * command area, archive first and updater last, and returns it by value.
 */
#include "shell/command_bodies.hpp"
#include "shell/commands/archive_commands.hpp"
#include "shell/commands/library_commands.hpp"
#include "shell/commands/run_commands.hpp"
#include "shell/commands/settings_commands.hpp"
#include "shell/commands/synced_file_commands.hpp"
#include "shell/commands/updater_commands.hpp"

namespace qb::shell {

CommandBodies application_command_bodies() {
  CommandBodies bodies;
  install_archive_commands(bodies);
  install_library_commands(bodies);
  install_run_commands(bodies);
  install_settings_commands(bodies);
  install_synced_file_commands(bodies);
  install_updater_commands(bodies);
  return bodies;
}

}  // namespace qb::shell
