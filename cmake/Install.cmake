# What `cmake --install` puts under the prefix: the program, its desktop entry named after the
# identifier and its icons in the hicolor theme. A per-user install
# (--prefix ~/.local) puts the entry where the desktop, and the program's own notification
# identity, look for it.
include(GNUInstallDirs)

set(_lumivaro_app_json ${CMAKE_CURRENT_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lumivaro_app_json})
file(READ ${_lumivaro_app_json} _lumivaro_app)
string(JSON LUMIVARO_APP_IDENTIFIER GET "${_lumivaro_app}" identifier)

install(TARGETS Lumivaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry comes from the configuration; only the program's path is filled in when installing.
set(_lumivaro_entry_template ${LUMIVARO_GENERATED_DIR}/${LUMIVARO_APP_IDENTIFIER}.desktop.in)
add_custom_command(
  OUTPUT ${_lumivaro_entry_template}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_desktop_entry.py
          --app ${_lumivaro_app_json} --out ${_lumivaro_entry_template}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_desktop_entry.py ${CMAKE_CURRENT_SOURCE_DIR}/tools/generated_file.py
          ${_lumivaro_app_json}
  COMMENT "Generating the desktop entry"
  VERBATIM)
add_custom_target(lumivaro_desktop_entry ALL DEPENDS ${_lumivaro_entry_template})

install(CODE "
  set(LUMIVARO_DESKTOP_TEMPLATE \"${_lumivaro_entry_template}\")
  set(LUMIVARO_DESKTOP_STAGED \"${CMAKE_CURRENT_BINARY_DIR}/install/${LUMIVARO_APP_IDENTIFIER}.desktop\")
  set(LUMIVARO_DESKTOP_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(LUMIVARO_DESKTOP_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(LUMIVARO_DESKTOP_PROGRAM_NAME \"$<TARGET_FILE_NAME:Lumivaro>\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")

# Each size under the identifier's name; 128 is the bundle's, the others the window icon's.
foreach(_size 16 24 32 48 64 128 256)
  if(_size EQUAL 128)
    set(_icon icons/128x128.png)
  else()
    set(_icon icons/icon-${_size}.png)
  endif()
  install(FILES ${_icon}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
    RENAME ${LUMIVARO_APP_IDENTIFIER}.png)
endforeach()
