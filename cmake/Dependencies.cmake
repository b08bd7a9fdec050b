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

# Most of a test source's compile time goes on GoogleTest, GoogleMock and nlohmann/json, so the
# sources of a test executable are compiled eight to a file: a cold build of the tests takes a
# quarter of the time. The files are generated here rather than by CMake's unity build, whose
# files name each source by its absolute path, which would keep two clones from sharing compiler
# cache entries; these name them relative to native/. tools/tidy.py checks each source on its own.
set(QB_TEST_BATCH_SIZE 8)
function(qb_test_batches name out_var)
  set(files)
  set(content "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/native ${path})
    string(APPEND content "#include \"${path}\"\n")
    math(EXPR count "${count} + 1")
    list(LENGTH ARGN total)
    math(EXPR seen "${index} * ${QB_TEST_BATCH_SIZE} + ${count}")
    if(count EQUAL QB_TEST_BATCH_SIZE OR seen EQUAL total)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      list(APPEND files ${file})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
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
