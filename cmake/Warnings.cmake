# The warnings every target of ours compiles with. Each target links qb_warnings itself (PRIVATE),
# so the flags never leak into code we do not own; qb_check_warnings refuses a target that forgot.
add_library(qb_warnings INTERFACE)
target_compile_options(qb_warnings INTERFACE -Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
                                                -Wnon-virtual-dtor)
# GCC 12 at -O3 inlines libstdc++'s string code far enough to raise -Wrestrict and
# -Wmaybe-uninitialized about std::string internals that cannot alias or be uninitialised (GCC bugs
# 105329, 105651). The -O2 builds that CI runs keep both warnings; only the -O3 build drops them.
target_compile_options(qb_warnings INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict;-Wno-maybe-uninitialized>)

# Fails the configuration when a library or executable under `dir` does not link qb_warnings.
function(qb_check_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT "qb_warnings" IN_LIST libraries)
        message(FATAL_ERROR "${target} (${dir}) does not link qb_warnings")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qb_check_warnings(${subdir})
  endforeach()
endfunction()
