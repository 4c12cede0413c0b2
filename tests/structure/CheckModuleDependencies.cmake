# Fails when a module includes a header of a module above it. Modules and
# what each may include, lowest first:
#   Platform/Foundation   itself
#   Platform/Runtime      Foundation
#   Platform/System       Foundation, Runtime
#   Platform/View         Foundation (its Qt backend may include Qt)
#   Platform/Widgets      Foundation, View
#   OvellinCore           Platform/Foundation (never Qt)
#   OvellinUI             Platform/Foundation, Platform/View, OvellinCore
#   OvellinWidgets        Platform, OvellinCore, OvellinUI
#   Ovellin               everything but OvellinWidgets
# Usage: cmake -DROOT=<source tree> -P CheckModuleDependencies.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(allowed_Platform/Foundation "Platform/Foundation/")
set(allowed_Platform/Runtime "Platform/Foundation/;Platform/Runtime/")
set(allowed_Platform/System "Platform/Foundation/;Platform/Runtime/;Platform/System/")
set(allowed_Platform/View "Platform/Foundation/;Platform/View/")
set(allowed_Platform/Widgets "Platform/Foundation/;Platform/View/;Platform/Widgets/")
set(allowed_OvellinCore "Platform/Foundation/;OvellinCore/")
set(allowed_OvellinUI "Platform/Foundation/;Platform/View/;OvellinCore/;OvellinUI/")
set(allowed_OvellinWidgets "Platform/;OvellinCore/;OvellinUI/;OvellinWidgets/")
set(allowed_Ovellin "Platform/;OvellinCore/;OvellinUI/;Ovellin/")
# Modules that must not see a GUI toolkit at all.
set(no_qt OvellinCore Platform/Foundation)

set(project_roots "Platform/;OvellinCore/;OvellinUI/;OvellinWidgets/;Ovellin/;tests/")
set(violations "")
foreach(module Platform/Foundation Platform/Runtime Platform/System Platform/View Platform/Widgets
               OvellinCore OvellinUI OvellinWidgets Ovellin)
  file(GLOB_RECURSE files "${ROOT}/${module}/*.h" "${ROOT}/${module}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
      set(is_project FALSE)
      foreach(prefix IN LISTS project_roots)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(is_project TRUE)
        endif()
      endforeach()
      if(is_project)
        set(ok FALSE)
        foreach(prefix IN LISTS allowed_${module})
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          file(RELATIVE_PATH rel "${ROOT}" "${file}")
          list(APPEND violations "${rel} includes ${header}")
        endif()
      elseif(module IN_LIST no_qt AND header MATCHES "^Q[A-Za-z]|^Qt")
        file(RELATIVE_PATH rel "${ROOT}" "${file}")
        list(APPEND violations "${rel} includes the GUI toolkit (${header})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the module order:\n  ${text}")
endif()
