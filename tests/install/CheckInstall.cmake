# Installs the build into PREFIX and checks what a desktop needs of it: the program, the assistant's
# module, a desktop entry, AppStream metadata and an icon, named by the bundle identifier, that
# desktop-file-validate and appstreamcli accept and that name each other.

foreach(tool DESKTOP_FILE_VALIDATE APPSTREAMCLI)
  if(NOT ${tool} OR NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "${tool} not found: run scripts/install-deps (desktop-file-utils, appstream)")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(desktop "${PREFIX}/${DATADIR}/applications/${BUNDLE_ID}.desktop")
set(metainfo "${PREFIX}/${DATADIR}/metainfo/${BUNDLE_ID}.metainfo.xml")
set(icon "${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/${BUNDLE_ID}.svg")
foreach(file "${PREFIX}/${BINDIR}/knackmap" "${PREFIX}/${MODULE}" "${desktop}" "${metainfo}" "${icon}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Errors and warnings fail; hints (suggestions) do not.
execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result OR output MATCHES "(error|warning):")
  message(FATAL_ERROR "desktop-file-validate:\n${output}")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net "${metainfo}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
  message(FATAL_ERROR "appstreamcli validate:\n${output}")
endif()

# The three name each other: the entry runs the installed program by its path (the prefix's bin folder
# need not be on PATH; a path with a space is quoted) and shows the installed icon, and the metadata
# launches the entry.
set(program "${PREFIX}/${BINDIR}/knackmap")
if(program MATCHES " ")
  set(program "\"${program}\"")
endif()
file(STRINGS "${desktop}" exec REGEX "^Exec=")
file(STRINGS "${desktop}" icon_name REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=${program}" OR NOT icon_name STREQUAL "Icon=${BUNDLE_ID}")
  message(FATAL_ERROR "desktop entry names '${exec}' and '${icon_name}'")
endif()
file(READ "${metainfo}" metadata)
if(NOT metadata MATCHES "<launchable type=\"desktop-id\">${BUNDLE_ID}\\.desktop</launchable>"
   OR NOT metadata MATCHES "<id>${BUNDLE_ID}</id>")
  message(FATAL_ERROR "metadata does not name ${BUNDLE_ID}.desktop")
endif()
file(READ "${icon}" svg LIMIT 200)
if(NOT svg MATCHES "<svg")
  message(FATAL_ERROR "the icon is not an SVG image")
endif()
message(STATUS "installed and valid: ${desktop}, ${metainfo}, ${icon}")
