find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
if(QB_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
if(QB_BUILD_GUI)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
endif()

# Native packages that tools/setup.sh extracts from the npm registry.
set(QB_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps CACHE PATH "Folder of the extracted binary packages")
if(NOT EXISTS ${QB_DEPS_DIR}/onnxruntime/include/onnxruntime_c_api.h)
  message(FATAL_ERROR "ONNX Runtime is missing under ${QB_DEPS_DIR}: run tools/setup.sh")
endif()
# Headers only: the library itself is opened at run time with dlopen.
add_library(qb_onnxruntime_headers INTERFACE)
target_include_directories(qb_onnxruntime_headers SYSTEM INTERFACE ${QB_DEPS_DIR}/onnxruntime/include)
target_compile_definitions(qb_onnxruntime_headers INTERFACE ORT_API_MANUAL_INIT)
set(QB_ONNXRUNTIME_LIBRARY ${QB_DEPS_DIR}/onnxruntime/lib/libonnxruntime.so)
set(QB_SQLITE_VEC_LIBRARY ${QB_DEPS_DIR}/sqlite-vec/vec0.so)

# Copies the two run-time libraries next to the executables.
add_custom_target(qb_runtime_libs ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QB_SQLITE_VEC_LIBRARY} ${CMAKE_BINARY_DIR}/bin/vec0.so
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QB_ONNXRUNTIME_LIBRARY} ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so
  COMMAND ${CMAKE_COMMAND} -E create_symlink libonnxruntime.so ${CMAKE_BINARY_DIR}/bin/libonnxruntime.so.1
  VERBATIM)

# Most of a source's compile time goes on what it shares with its neighbours: nlohmann/json's
# templates, instantiated and optimised again in every file that uses them, and for the tests
# GoogleTest and GoogleMock. So the sources of each library and each test executable are compiled
# eight to a file: a cold build takes about half the time (a quarter for the tests). Two files of
# one library therefore never share a name in their anonymous namespaces. The files are generated
# here rather than by CMake's unity build, whose files name each source by its absolute path, which
# would keep two clones from sharing compiler cache entries; these name them relative to native/.
# tools/tidy.py checks each source on its own.
set(QB_BATCH_SIZE 8)
# Writes the batches of `sources` into <binary_dir>/<name>_batches/ and sets `out_var` to them.
function(qb_source_batches name binary_dir out_var)
  set(files)
  set(content "")
  set(count 0)
  set(index 0)
  list(LENGTH ARGN total)
  foreach(path IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/native ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${index} * ${QB_BATCH_SIZE} + ${count}")
    if(count EQUAL QB_BATCH_SIZE OR seen EQUAL total)
      set(file ${binary_dir}/${name}_batches/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      list(APPEND files ${file})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

function(qb_test_batches name out_var)
  set(paths)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    list(APPEND paths ${path})
  endforeach()
  qb_source_batches(${name} ${CMAKE_CURRENT_BINARY_DIR} files ${paths})
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Puts the C++ sources of every static library defined in `dir` and below into batches; sources
# generated into the build folder stay files of their own. Called once every library is defined.
function(qb_batch_library_sources dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(batched)
    set(kept)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      string(FIND "${path}" "${PROJECT_SOURCE_DIR}/native/" at)
      if(path MATCHES "\\.cpp$" AND at EQUAL 0)
        list(APPEND batched ${path})
      else()
        list(APPEND kept ${source})
      endif()
    endforeach()
    list(LENGTH batched count)
    if(count GREATER 1)
      qb_source_batches(${target} ${binary_dir} batches ${batched})
      set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
      # GCC takes every file a batch includes for a header, and a class that one source defines for
      # itself around a type of its anonymous namespace then looks like a header's (the hazard that
      # warning is for: one class, a different field type in each file including it).
      set_property(SOURCE ${batches} DIRECTORY ${source_dir} APPEND PROPERTY COMPILE_OPTIONS
                   $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    qb_batch_library_sources(${subdirectory})
  endforeach()
endfunction()

# qb_add_tests(<name> SOURCES ... LIBS ... [LABELS ...] [WRAPPER <command> ...]): one GoogleTest
# executable per subsystem. With WRAPPER the whole executable is one test, run as
# `<command> ... <executable>` (for tests that need an environment set up around them).
function(qb_add_tests name)
  if(NOT QB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  qb_test_batches(${name} batches ${ARG_SOURCES})
  add_executable(${name} ${batches})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qb_test_support qb_warnings GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} qb_runtime_libs)
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
