# Runs at install time (see Install.cmake): writes the desktop entry with the installed
# program's path in Exec and installs it into the applications folder under the prefix.

foreach(_dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${LUMIVARO_DESKTOP_${_dir}}")
    set(_full_${_dir} "${LUMIVARO_DESKTOP_${_dir}}")
  else()
    set(_full_${_dir} "${CMAKE_INSTALL_PREFIX}/${LUMIVARO_DESKTOP_${_dir}}")
  endif()
endforeach()
set(_program "${_full_BINDIR}/${LUMIVARO_DESKTOP_PROGRAM_NAME}")
if(_program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the program's install path holds a control character: ${_program}")
endif()

# One quoted argument of Exec: inside the quotes ", `, $ and \ take a backslash and % is
# doubled; then the backslash escape every string value of an entry has.
string(REPLACE "\\" "\\\\" _exec "${_program}")
string(REPLACE "\"" "\\\"" _exec "${_exec}")
string(REPLACE "`" "\\`" _exec "${_exec}")
string(REPLACE "$" "\\$" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
set(_exec "\"${_exec}\"")
string(REPLACE "\\" "\\\\" _exec "${_exec}")

file(READ "${LUMIVARO_DESKTOP_TEMPLATE}" _entry)
string(REPLACE "@LUMIVARO_DESKTOP_EXEC@" "${_exec}" _entry "${_entry}")
file(WRITE "${LUMIVARO_DESKTOP_STAGED}" "${_entry}")
file(INSTALL "${LUMIVARO_DESKTOP_STAGED}" DESTINATION "${_full_DATADIR}/applications"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
