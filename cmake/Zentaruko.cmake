# Build helpers shared by every component.
find_package(PkgConfig REQUIRED)

# Adds FOLDER/CMakeLists.txt when present, and every FOLDER/*/CMakeLists.txt
# (one component per sub-folder), in name order.
function(zk_add_component_dirs folder)
  set(root ${PROJECT_SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${root})
    return()
  endif()
  if(EXISTS ${root}/CMakeLists.txt)
    add_subdirectory(${root} ${PROJECT_BINARY_DIR}/${folder})
  endif()
  file(GLOB children LIST_DIRECTORIES true ${root}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${child}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${child})
      add_subdirectory(${child} ${PROJECT_BINARY_DIR}/${rel})
    endif()
  endforeach()
endfunction()

# Imported target PkgConfig::<module> for a pkg-config module, made once.
function(zk_pkg module)
  string(MAKE_C_IDENTIFIER "zkpkg_${module}" prefix)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  endif()
endfunction()

# Links the pkg-config modules into the target.
function(zk_link_pkgs target scope)
  foreach(m IN LISTS ARGN)
    zk_pkg(${m})
    string(MAKE_C_IDENTIFIER "zkpkg_${m}" prefix)
    target_link_libraries(${target} ${scope} PkgConfig::${prefix})
  endforeach()
endfunction()

# A pkg-config module whose library the target opens itself at its first
# use (platform/system_library.hpp): its headers, and the file name it is
# installed under as the definition DEFINE, without linking it.
function(zk_open_at_first_use target module define)
  zk_pkg(${module})
  string(MAKE_C_IDENTIFIER "zkpkg_${module}" prefix)
  target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:PkgConfig::${prefix},INTERFACE_INCLUDE_DIRECTORIES>)
  get_target_property(libs PkgConfig::${prefix} INTERFACE_LINK_LIBRARIES)
  list(FILTER libs INCLUDE REGEX "/lib[^/]*\\.so$")
  list(GET libs 0 lib)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${lib} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dump MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "no SONAME in ${lib}")
  endif()
  target_compile_definitions(${target} PRIVATE ${define}="${CMAKE_MATCH_1}")
endfunction()

# A link to MODULE beside the program TARGET (a test or a bench), where a
# program looks for its modules.
function(zk_module_beside target module)
  add_dependencies(${target} ${module})
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${CMAKE_COMMAND} -E create_symlink
    $<TARGET_FILE:${module}> $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${module}>)
endfunction()

# zk_library(NAME [SOURCES ...] [DEPS targets...] [PKGS pkg-config modules...] [LIBS plain libs...])
# Without SOURCES every *.cpp of the calling folder is compiled.
function(zk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PKGS;LIBS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  # A component whose sources have not arrived yet is header-only for now.
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} ${scope} ${A_DEPS} ${A_LIBS})
  zk_link_pkgs(${name} ${scope} ${A_PKGS})
endfunction()

# zk_library_unity(TARGET [files...])
# A window library's views compiled together: each parses the same toolkit,
# edit and text headers, which is most of what it costs. The models, and the
# other files named, stay files of their own: each keeps its own compile
# command, which tools/mutate builds its changes with.
option(ZK_UNITY_VIEWS "compile a window library's views together" ON)
function(zk_library_unity target)
  if(NOT ZK_UNITY_VIEWS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "_models?\\.cpp$")
  list(APPEND srcs ${ARGN})
  if(srcs)
    set_source_files_properties(${srcs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Nearly every test file parses GoogleTest, the file system, the strings and
# fmt before its own code; one precompiled copy of them serves every test
# program. Its flags must be the test programs' own: GCC refuses a copy made
# with other macros and crashes on one made at another optimisation level.
option(ZK_PRECOMPILED_HEADERS "precompile the headers every test file parses" ON)
function(zk_test_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og;-g1>)
  # What the thread-using libraries' flags define anyway, for every test
  # file alike, so that the precompiled copy fits them all.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
endfunction()
function(zk_test_precompiled target)
  if(NOT ZK_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET zk_test_pch)
    set(source ${PROJECT_BINARY_DIR}/generated/test_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The test programs' precompiled headers are made with this file's flags.\n")
    endif()
    # Built as a program's code is (position-independent for an executable).
    add_library(zk_test_pch OBJECT ${source})
    set_target_properties(zk_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(zk_test_pch PRIVATE -fPIE)
    target_link_libraries(zk_test_pch PRIVATE GTest::gtest)
    zk_test_flags(zk_test_pch)
    target_precompile_headers(zk_test_pch PRIVATE
      <gtest/gtest.h> <filesystem> <string> <vector> <fmt/format.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM zk_test_pch)
endfunction()

# A test program's files compiled as one: they parse the same headers and
# instantiate the same templates, which is most of what each file costs.
option(ZK_UNITY_TESTS "compile each test program's files together" ON)
function(zk_test_unity target)
  if(ZK_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Test files left out of their program's combined compile.
function(zk_test_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# zk_test(NAME [SOURCES ...] [DEPS targets...] [PKGS ...] [LIBS ...] [LABELS ...] [LOCK name])
# A GoogleTest executable registered with CTest. The test's working folder is
# its own build folder; ZK_BINARY_DIR and ZK_SOURCE_DIR tell tests where
# programs and source files are.
function(zk_test name)
  cmake_parse_arguments(A "" "LOCK" "SOURCES;DEPS;PKGS;LIBS;LABELS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  zk_test_unity(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  zk_link_pkgs(${name} PRIVATE ${A_PKGS})
  # Test code is built to build fast: the code under test keeps its own
  # flags, and line tables are enough for a failing test's backtrace. -Og
  # compiles the heavy test files a quarter faster than -O1.
  zk_test_flags(${name})
  zk_test_precompiled(${name})
  target_compile_definitions(${name} PRIVATE
    ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Each test runs after the shared capability cache is written (its program
  # is built with any test's).
  set(props TIMEOUT 300 FIXTURES_REQUIRED zk_tools_cache)
  add_dependencies(${name} zk_tools_cache_seed)
  # Tests that make and drop many fixtures spent most of their time handing
  # freed memory back to the system and faulting it in again (a virtual
  # machine makes every unmap costly): the test and the programs it starts
  # keep their freed memory instead.
  list(APPEND props ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432")
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    # The leak checker passes over the font caches the libraries keep for the
    # process, and prints no table of them into the standard error that tests
    # compare.
    list(APPEND props ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0")
  endif()
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  # Tests holding the same lock never run at the same time.
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK "${A_LOCK}")
  endif()
  # A sanitizer build of a large test program can take longer than the
  # default 5 s to list its tests on a busy machine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()
