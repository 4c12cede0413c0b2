# Shared compile settings and the helpers every module uses.

add_library(ovellin_warnings INTERFACE)
target_compile_options(ovellin_warnings INTERFACE -Wall -Wextra)

if(OVELLIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ovellin_library(<target> <dir> [SHARED] LIBS <deps...>)
# Builds every .cpp under <dir> (recursively) into one library whose public
# include root is the repository root, so headers are included as
# "OvellinCore/Coding/JSON.h".
function(ovellin_library target dir)
  cmake_parse_arguments(ARG "SHARED" "" "LIBS" ${ARGN})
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
endfunction()

# ovellin_test(<target> <dir> LIBS <deps...>)
# One GoogleTest program per module: every .cpp under tests/<dir>.
function(ovellin_test target dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main ovellin_warnings)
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
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
