#pragma once

namespace qb::catalog {

// Registers sqlite-vec's entry point as an automatic extension, once per process, so every
// connection opened afterwards has the `vec0` module. The library is loaded from the folder of
// the running executable only. Safe to call from any number of threads; later calls do nothing.
void register_vector_extension();

}  // namespace qb::catalog
