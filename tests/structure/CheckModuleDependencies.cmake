# Fails when a module includes a header of a module above it. Modules and
# what each may include, lowest first:
#   Platform/Foundation   itself
#   Platform/Runtime      Foundation
#   Platform/System       Foundation, Runtime
#   Platform/View         Foundation (never Qt, nor its own Qt backend)
#   Platform/View/Qt      Foundation, View, Qt
#   Platform/Widgets      Foundation, View, View/Qt
#   OvellinCore           Platform/Foundation (never Qt)
#   OvellinUI             Platform/Foundation, Platform/View (not View/Qt), OvellinCore (never Qt)
#   OvellinWidgets        Platform, OvellinCore, OvellinUI
#   Ovellin               everything but OvellinWidgets
# A file belongs to the longest module folder that contains it, so
# Platform/View/Qt/ is a module of its own inside Platform/View/.
# Qt headers are recognised in any spelling: <QString>, <QtCore/qobject.h>,
# <qstring.h>, <QtWidgets>.
# Usage: cmake -DROOT=<source tree> -P CheckModuleDependencies.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(modules Platform/Foundation Platform/Runtime Platform/System Platform/View Platform/View/Qt Platform/Widgets
            OvellinCore OvellinUI OvellinWidgets Ovellin)
set(allowed_Platform/Foundation "Platform/Foundation/")
set(allowed_Platform/Runtime "Platform/Foundation/;Platform/Runtime/")
set(allowed_Platform/System "Platform/Foundation/;Platform/Runtime/;Platform/System/")
set(allowed_Platform/View "Platform/Foundation/;Platform/View/")
set(allowed_Platform/View/Qt "Platform/Foundation/;Platform/View/")
set(allowed_Platform/Widgets "Platform/Foundation/;Platform/View/;Platform/Widgets/")
set(allowed_OvellinCore "Platform/Foundation/;OvellinCore/")
set(allowed_OvellinUI "Platform/Foundation/;Platform/View/;OvellinCore/;OvellinUI/")
set(allowed_OvellinWidgets "Platform/;OvellinCore/;OvellinUI/;OvellinWidgets/")
set(allowed_Ovellin "Platform/;OvellinCore/;OvellinUI/;Ovellin/")
# Folders inside an allowed one that stay out of reach.
set(denied_Platform/View "Platform/View/Qt/")
set(denied_OvellinUI "Platform/View/Qt/")
# Modules that must not see a GUI toolkit at all.
set(no_qt Platform/Foundation Platform/View OvellinCore OvellinUI)

set(project_roots "Platform/;OvellinCore/;OvellinUI/;OvellinWidgets/;Ovellin/;tests/")

# Sets <out> to TRUE when <text> starts with one of the prefixes in <list>.
function(starts_with_any out text list)
  set(${out} FALSE PARENT_SCOPE)
  foreach(prefix IN LISTS list)
    string(FIND "${text}" "${prefix}" at)
    if(at EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Sets <out> to TRUE for a Qt header: a class header (QString, QtWidgets),
# a module folder in any case (QtCore/..., qtcore/...) or a lower-case header
# (qstring.h). Standard headers such as <queue> are not Qt.
function(is_qt_header out header)
  string(TOLOWER "${header}" lower)
  if(header MATCHES "^Q[A-Za-z0-9_]+$" OR lower MATCHES "^qt[a-z0-9_]*/" OR lower MATCHES "^q[a-z0-9_]*\\.h$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Each file goes to the longest module folder that holds it.
set(violations "")
set(files "")
foreach(module IN LISTS modules)
  file(GLOB_RECURSE found "${ROOT}/${module}/*.h" "${ROOT}/${module}/*.cpp")
  list(APPEND files ${found})
endforeach()
list(REMOVE_DUPLICATES files)
foreach(file IN LISTS files)
  file(RELATIVE_PATH rel "${ROOT}" "${file}")
  set(module "")
  foreach(candidate IN LISTS modules)
    string(FIND "${rel}" "${candidate}/" at)
    string(LENGTH "${candidate}" length)
    string(LENGTH "${module}" best)
    if(at EQUAL 0 AND length GREATER best)
      set(module "${candidate}")
    endif()
  endforeach()
  if(module STREQUAL "")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    starts_with_any(is_project "${header}" "${project_roots}")
    if(is_project)
      starts_with_any(ok "${header}" "${allowed_${module}}")
      starts_with_any(denied "${header}" "${denied_${module}}")
      if(NOT ok OR denied)
        list(APPEND violations "${rel} includes ${header}")
      endif()
    elseif(module IN_LIST no_qt)
      is_qt_header(qt "${header}")
      if(qt)
        list(APPEND violations "${rel} includes the GUI toolkit (${header})")
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the module order:\n  ${text}")
endif()
