# Installs the build at BUILD_DIR into the scratch tree TREE with the prefix a package uses, and
# checks that the program and its desktop files stand where the desktop looks for them.
#   cmake -DBUILD_DIR=... -DTREE=... -DAPP_ID=... [-DPROGRAM=bin/orvilen] -P check-install.cmake

foreach(var BUILD_DIR TREE APP_ID)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${TREE})
set(ENV{DESTDIR} ${TREE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected
    share/applications/${APP_ID}.desktop
    share/icons/hicolor/scalable/apps/${APP_ID}.svg
    share/metainfo/${APP_ID}.metainfo.xml)
if(PROGRAM)
  list(APPEND expected ${PROGRAM})
endif()
# More installed files, comma-separated: the headless runner and its manual page.
if(EXTRA)
  string(REPLACE "," ";" extra "${EXTRA}")
  list(APPEND expected ${extra})
endif()

set(missing "")
foreach(path IN LISTS expected)
  if(NOT EXISTS ${TREE}/usr/${path} OR IS_DIRECTORY ${TREE}/usr/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
if(PROGRAM AND EXISTS ${TREE}/usr/${PROGRAM})
  execute_process(COMMAND test -x ${TREE}/usr/${PROGRAM} RESULT_VARIABLE notExecutable)
  if(notExecutable)
    list(APPEND missing "${PROGRAM} (not executable)")
  endif()
endif()

# The desktop entry finds its icon by name in the theme and its program on the path.
set(entry ${TREE}/usr/share/applications/${APP_ID}.desktop)
if(EXISTS ${entry})
  file(STRINGS ${entry} iconLine REGEX "^Icon=")
  string(REGEX REPLACE "^Icon=" "" iconName "${iconLine}")
  if(NOT EXISTS ${TREE}/usr/share/icons/hicolor/scalable/apps/${iconName}.svg)
    list(APPEND missing "icon '${iconName}' named by the desktop entry")
  endif()
  file(STRINGS ${entry} execLine REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" execName "${execLine}")
  if(PROGRAM AND NOT "bin/${execName}" STREQUAL "${PROGRAM}")
    list(APPEND missing "program '${execName}' named by the desktop entry")
  endif()
endif()

# Anything else in the tree would end up in the package unannounced.
file(GLOB_RECURSE installed RELATIVE ${TREE}/usr ${TREE}/*)
set(unexpected ${installed})
list(REMOVE_ITEM unexpected ${expected})

if(missing OR unexpected)
  message(FATAL_ERROR "Installed tree differs.\n  missing: ${missing}\n  unexpected: ${unexpected}")
endif()
message(STATUS "Installed: ${installed}")
