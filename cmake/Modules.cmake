# Shared compile settings and the helpers every module uses.

add_library(ovellin_warnings INTERFACE)
target_compile_options(ovellin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override)
# Warnings fail the build when asked (scripts/test.sh does for its optimised
# build). Third-party headers come in as system headers and never warn.
if(OVELLIN_WERROR)
  target_compile_options(ovellin_warnings INTERFACE -Werror)
  # g++ 12's flow analysis of std::string, inlined from libstdc++, reports
  # reads of unset or oversized strings and copies past a string's bounds
  # that cannot happen (a string moved into Observable::set, two strings
  # joined with +). They stay warnings, so a real one is still seen.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(ovellin_warnings INTERFACE -Wno-error=maybe-uninitialized -Wno-error=stringop-overread
      -Wno-error=array-bounds)
  endif()
endif()

# Qt's signals/slots/emit keywords are macros that break GLib's headers
# (libsecret) once both meet in one unit, as they do in a unity build or
# behind a precompiled header; the code says Q_SIGNALS and Q_SLOTS.
add_compile_definitions(QT_NO_KEYWORDS)
# In a unity build GCC takes the sources a unit includes for headers and
# warns about every coroutine frame that holds a type of an anonymous
# namespace, which is only wrong in a header.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

if(OVELLIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # clang 14's check of calls through function pointers puts data before
  # each function that its own assembler then cannot place in a unit with
  # inline functions in several sections ("Cannot represent a difference
  # across sections").
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# Precompiled headers: most of a unit's parse time goes to the same
# third-party headers, so each target compiles them once. Only headers that
# change with the system's packages belong here, never our own. Build with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to check that every source includes
# what it uses.
set(OVELLIN_PCH_STANDARD
  <algorithm> <atomic> <chrono> <cstddef> <cstdint> <exception> <functional> <map> <memory>
  <mutex> <optional> <set> <stdexcept> <string> <string_view> <utility> <vector>)
set(OVELLIN_PCH_TESTS ${OVELLIN_PCH_STANDARD} <gtest/gtest.h> <gmock/gmock.h> <filesystem> <thread>)
# A precompiled header the compiler cannot use is a warning, not a silent
# slow build.
function(ovellin_precompile target)
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()

# ovellin_library(<target> <dir> [SHARED] [PCH <headers...>] LIBS <deps...>)
# Builds every .cpp under <dir> (recursively) into one library whose public
# include root is the repository root, so headers are included as
# "OvellinCore/Coding/JSON.h". Its sources share a precompiled header of the
# standard library and of the PCH headers.
function(ovellin_library target dir)
  cmake_parse_arguments(ARG "SHARED" "" "LIBS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # A module whose code is still to come is an interface library, so its
  # dependants already link it by name.
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${target} SHARED ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ovellin_warnings)
  # In a unity build a using-directive at namespace scope would reach the
  # sources after it (the view layer's names meet the model's), so a source
  # with one compiles on its own.
  foreach(source IN LISTS sources)
    file(STRINGS ${source} directives REGEX "^using namespace " LIMIT_COUNT 1)
    if(directives)
      set_property(SOURCE ${source} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  ovellin_precompile(${target} ${OVELLIN_PCH_STANDARD} ${ARG_PCH})
endfunction()

# Each case of a test program is a test of its own for ctest (run alone, in a
# process of its own), unless the configuration asks for shards: then ctest
# runs each program as that many processes, each with its share of the cases.
set(OVELLIN_TEST_SHARDS 0 CACHE STRING "Run each test program as this many shards instead of a process per case (0: a process per case)")

# ovellin_test(<target> <dir> [SERIAL <gtest filter>] [PCH <headers...>] LIBS <deps...>)
# One GoogleTest program per module: every .cpp under tests/<dir>, with
# GoogleTest, the standard library and the PCH headers precompiled.
function(ovellin_test target dir)
  cmake_parse_arguments(ARG "" "SERIAL" "LIBS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main ovellin_warnings)
  ovellin_precompile(${target} ${OVELLIN_PCH_TESTS} ${ARG_PCH})
  # The checkout's paths reach only the sources that use them, so every other
  # object compiles to the same command in any checkout (and shares ccache hits).
  foreach(source IN LISTS sources)
    file(STRINGS ${source} uses_paths REGEX "OVELLIN_(SOURCE|TEST_DATA)_DIR" LIMIT_COUNT 1)
    if(uses_paths)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
        OVELLIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        OVELLIN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests")
    endif()
  endforeach()
  if(OVELLIN_TEST_SHARDS GREATER 0)
    # A shard runs every OVELLIN_TEST_SHARDS-th case in one process: under the
    # sanitizers a test process takes longer to start than most cases take.
    # The cases SERIAL names (a GoogleTest filter) run in a test of their
    # own that nothing else runs beside.
    set(rest "")
    if(ARG_SERIAL)
      set(rest ";GTEST_FILTER=-${ARG_SERIAL}")
      add_test(NAME ${target}.serial COMMAND ${target} --gtest_filter=${ARG_SERIAL})
      set_tests_properties(${target}.serial PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    foreach(shard RANGE 1 ${OVELLIN_TEST_SHARDS})
      math(EXPR index "${shard} - 1")
      set(name ${target}.shard${shard}of${OVELLIN_TEST_SHARDS})
      add_test(NAME ${name} COMMAND ${target})
      set_tests_properties(${name} PROPERTIES TIMEOUT 1800 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${OVELLIN_TEST_SHARDS};GTEST_SHARD_INDEX=${index}${rest}")
    endforeach()
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
