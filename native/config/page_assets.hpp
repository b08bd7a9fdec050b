#pragma once

#include "config/embedded_assets.hpp"

namespace qb::config {

// The built page compiled into this executable (generated at build time).
EmbeddedAssets page_assets();

}  // namespace qb::config
