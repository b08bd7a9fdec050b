#pragma once

// The five updater commands. None fails: a failure shows as the "error" status.

#include "shell/command_bodies.hpp"

namespace qb::shell {

void install_updater_commands(CommandBodies& bodies);

}  // namespace qb::shell
