# Installs the build into fresh temporary prefixes and compares the files
# there with the expected list; then validates the installed desktop entries.
# The widget host's autostart entry must land where a session reads it for
# the prefix: the installing user's config folder for a prefix in their
# home, /etc/xdg for /usr, <prefix>/etc/xdg under any other. Each install
# runs with a made-up home, so no test writes into the real one.
# -DBUILD=<build tree> -DPREFIX=<empty folder> -DVALIDATE=<desktop-file-validate>
# -DPLUGIN_DIR=<the widget plug-in's folder under the prefix>
file(REMOVE_RECURSE ${PREFIX})
set(home ${PREFIX}/home)
file(MAKE_DIRECTORY ${home})

# Installs with `prefix` (and `destdir`, when not empty) under the made-up
# home, with XDG_CONFIG_HOME set to `config` when not empty.
function(install_into prefix destdir config)
  set(environment HOME=${home})
  if(destdir)
    list(APPEND environment DESTDIR=${destdir})
  endif()
  if(config)
    list(APPEND environment XDG_CONFIG_HOME=${config})
  else()
    list(APPEND environment --unset=XDG_CONFIG_HOME)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${environment}
      ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix ${prefix} failed: ${status}")
  endif()
endfunction()

# The files under `root`, relative to it, sorted.
function(files_under root out)
  file(GLOB_RECURSE found RELATIVE ${root} ${root}/*)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(expect_files root expected)
  files_under(${root} found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "Installed files under ${root} differ.\nInstalled: ${found}\nExpected:  ${expected}")
  endif()
endfunction()

# What any prefix receives besides the autostart entry.
set(program_files bin/ovellin share/applications/app.ovellin.Ovellin.desktop
  share/icons/hicolor/scalable/apps/app.ovellin.Ovellin.svg
  bin/ovellin-widgets ${PLUGIN_DIR}/libOvellinWidgets.so)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND program_files share/icons/hicolor/${size}x${size}/apps/app.ovellin.Ovellin.png)
endforeach()

function(expect_autostart_entry file program)
  file(READ ${file} entry)
  if(NOT entry MATCHES "Exec=${program}\n")
    message(FATAL_ERROR "The autostart entry ${file} does not start ${program}:\n${entry}")
  endif()
endfunction()

# Any other prefix: everything under it, the entry in <prefix>/etc/xdg.
set(prefix ${PREFIX}/opt)
install_into(${prefix} "" "")
expect_files(${prefix} "${program_files};etc/xdg/autostart/app.ovellin.WidgetHost.desktop")
file(READ ${prefix}/share/applications/app.ovellin.Ovellin.desktop entry)
if(NOT entry MATCHES "MimeType=x-scheme-handler/ovellin;" OR NOT entry MATCHES "Exec=${prefix}/bin/ovellin %u")
  message(FATAL_ERROR "The desktop entry does not start the installed program for ovellin: links:\n${entry}")
endif()
expect_autostart_entry(${prefix}/etc/xdg/autostart/app.ovellin.WidgetHost.desktop ${prefix}/bin/ovellin-widgets)
foreach(entry_file share/applications/app.ovellin.Ovellin.desktop etc/xdg/autostart/app.ovellin.WidgetHost.desktop)
  execute_process(COMMAND ${VALIDATE} ${prefix}/${entry_file}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${entry_file}: ${out}")
  endif()
endforeach()

# A prefix in the home (~/.local): the entry in ~/.config/autostart, or in
# $XDG_CONFIG_HOME/autostart when that is set; nothing under <prefix>/etc.
set(prefix ${home}/.local)
install_into(${prefix} "" "")
expect_files(${prefix} "${program_files}")
expect_files(${home}/.config "autostart/app.ovellin.WidgetHost.desktop")
expect_autostart_entry(${home}/.config/autostart/app.ovellin.WidgetHost.desktop ${prefix}/bin/ovellin-widgets)
file(REMOVE_RECURSE ${home})
install_into(${prefix} "" ${PREFIX}/config)
expect_files(${PREFIX}/config "autostart/app.ovellin.WidgetHost.desktop")
if(EXISTS ${home}/.config)
  message(FATAL_ERROR "With XDG_CONFIG_HOME set, ~/.config was written to")
endif()

# The system prefix, staged for a package: the entry in /etc/xdg/autostart.
install_into(/usr ${PREFIX}/stage "")
set(staged_files "")
foreach(f IN LISTS program_files)
  list(APPEND staged_files usr/${f})
endforeach()
expect_files(${PREFIX}/stage "${staged_files};etc/xdg/autostart/app.ovellin.WidgetHost.desktop")
expect_autostart_entry(${PREFIX}/stage/etc/xdg/autostart/app.ovellin.WidgetHost.desktop /usr/bin/ovellin-widgets)

message(STATUS "Installed exactly the expected files for every kind of prefix")
