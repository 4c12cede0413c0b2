# Installs the build into a fresh temporary prefix and compares the files
# there with the expected list; then validates the installed desktop entry.
# -DBUILD=<build tree> -DPREFIX=<empty folder> -DVALIDATE=<desktop-file-validate>
# -DPLUGIN_DIR=<the widget plug-in's folder under the prefix>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB_RECURSE found RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT found)
set(expected bin/ovellin share/applications/app.ovellin.Ovellin.desktop
  share/icons/hicolor/scalable/apps/app.ovellin.Ovellin.svg
  bin/ovellin-widgets ${PLUGIN_DIR}/libOvellinWidgets.so etc/xdg/autostart/app.ovellin.WidgetHost.desktop)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/app.ovellin.Ovellin.png)
endforeach()
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "Installed files differ.\nInstalled: ${found}\nExpected:  ${expected}")
endif()
file(READ ${PREFIX}/share/applications/app.ovellin.Ovellin.desktop entry)
if(NOT entry MATCHES "MimeType=x-scheme-handler/ovellin;" OR NOT entry MATCHES "Exec=${PREFIX}/bin/ovellin %u")
  message(FATAL_ERROR "The desktop entry does not start the installed program for ovellin: links:\n${entry}")
endif()
file(READ ${PREFIX}/etc/xdg/autostart/app.ovellin.WidgetHost.desktop entry)
if(NOT entry MATCHES "Exec=${PREFIX}/bin/ovellin-widgets\n")
  message(FATAL_ERROR "The autostart entry does not start the installed widget host:\n${entry}")
endif()
foreach(entry_file share/applications/app.ovellin.Ovellin.desktop etc/xdg/autostart/app.ovellin.WidgetHost.desktop)
  execute_process(COMMAND ${VALIDATE} ${PREFIX}/${entry_file}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entry_file}: ${out}")
  endif()
endforeach()
message(STATUS "Installed exactly the expected files")
