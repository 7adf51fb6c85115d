# Generated sources: the embedded files and the application context tables.
set(LUMIVARO_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${LUMIVARO_GENERATED_DIR})
set(LUMIVARO_SHELL_GENERATED)
set(LUMIVARO_CLIENT_GENERATED)

set(_lumivaro_embed_args)
set(_lumivaro_embed_depends)
macro(_lumivaro_embed kind name relative_path)
  set(_path ${CMAKE_CURRENT_SOURCE_DIR}/${relative_path})
  if(NOT EXISTS ${_path})
    message(FATAL_ERROR "${relative_path} is missing")
  endif()
  list(APPEND _lumivaro_embed_args ${kind} ${name} ${_path})
  list(APPEND _lumivaro_embed_depends ${_path})
endmacro()

# The page assets: every file of the configuration's front-end folder (relative to config/), keyed
# by "/" and its path there. Table order: the fonts first, then the other files by path.
set(_lumivaro_app_json ${CMAKE_CURRENT_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lumivaro_app_json})
file(READ ${_lumivaro_app_json} _lumivaro_app)
string(JSON _lumivaro_frontend GET "${_lumivaro_app}" "front-end folder")
cmake_path(ABSOLUTE_PATH _lumivaro_frontend BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/config NORMALIZE)
cmake_path(RELATIVE_PATH _lumivaro_frontend BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
           OUTPUT_VARIABLE _lumivaro_frontend_relative)
# The font comes from npm: scripts/install-deps.sh puts it in the front-end folder.
if(NOT EXISTS ${_lumivaro_frontend}/vazirmatn.woff2)
  message(FATAL_ERROR "${_lumivaro_frontend_relative}/vazirmatn.woff2 is missing; run scripts/install-deps.sh")
endif()
# A folder's content, not a source list: whatever the front-end folder holds is served.
file(GLOB_RECURSE _lumivaro_assets CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${_lumivaro_frontend}
     ${_lumivaro_frontend}/*)
list(FILTER _lumivaro_assets EXCLUDE REGEX "(^|/)\\.")
list(SORT _lumivaro_assets)
set(_lumivaro_fonts ${_lumivaro_assets})
list(FILTER _lumivaro_fonts INCLUDE REGEX "\\.(woff2|woff|ttf|otf)$")
list(REMOVE_ITEM _lumivaro_assets ${_lumivaro_fonts})
foreach(_asset ${_lumivaro_fonts} ${_lumivaro_assets})
  _lumivaro_embed(--asset /${_asset} ${_lumivaro_frontend_relative}/${_asset})
endforeach()
_lumivaro_embed(--text offline_page_html src/win/offline_page.html)
_lumivaro_embed(--text nav_feedback_js src/win/nav_feedback.js)
_lumivaro_embed(--text toast_icon_png icons/toast-icon.png)
foreach(_size 16 24 32 48 64 256)
  _lumivaro_embed(--list window_icon_pngs icons/icon-${_size}.png)
endforeach()
foreach(_bundle core autostart notification)
  _lumivaro_embed(--list global_script_bundles src/shell/js/${_bundle}.js)
endforeach()

add_custom_command(
  OUTPUT ${LUMIVARO_GENERATED_DIR}/lumivaro_embedded.h ${LUMIVARO_GENERATED_DIR}/lumivaro_embedded.cpp
  COMMAND lumivaro_embed ${LUMIVARO_GENERATED_DIR}/lumivaro_embedded.h
          ${LUMIVARO_GENERATED_DIR}/lumivaro_embedded.cpp ${_lumivaro_embed_args}
  DEPENDS lumivaro_embed ${_lumivaro_embed_depends}
  COMMENT "Embedding pages, scripts and icons"
  VERBATIM)
list(APPEND LUMIVARO_CLIENT_GENERATED
  ${LUMIVARO_GENERATED_DIR}/lumivaro_embedded.h ${LUMIVARO_GENERATED_DIR}/lumivaro_embedded.cpp)

# The configuration record, the permission manifests and the resolved grants of the local pages.
set(_lumivaro_capabilities
  ${CMAKE_CURRENT_SOURCE_DIR}/config/capabilities/main-window.json
  ${CMAKE_CURRENT_SOURCE_DIR}/config/capabilities/splash.json)
set(_lumivaro_context_inputs
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_context.py
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/generated_file.py
  ${CMAKE_CURRENT_SOURCE_DIR}/config/app.json
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/commands.json
  ${_lumivaro_capabilities})
add_custom_command(
  OUTPUT ${LUMIVARO_GENERATED_DIR}/lumivaro_context_tables.cpp
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_context.py
          --app ${CMAKE_CURRENT_SOURCE_DIR}/config/app.json
          --commands ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/commands.json
          --out ${LUMIVARO_GENERATED_DIR}/lumivaro_context_tables.cpp
          ${_lumivaro_capabilities}
  DEPENDS ${_lumivaro_context_inputs}
  COMMENT "Generating the application context tables"
  VERBATIM)
list(APPEND LUMIVARO_CLIENT_GENERATED ${LUMIVARO_GENERATED_DIR}/lumivaro_context_tables.cpp)
