# Runs at install time: writes the desktop entry with the installed program's
# full path, since the prefix is only known now (cmake --install --prefix).
# Expects PLEXA_DESKTOP_TEMPLATE and PLEXA_DESKTOP_FILE_NAME.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# The desktop entry's quoting: the path in double quotes with ", `, $ and \
# escaped by a backslash, a literal % doubled; then, as for any string value,
# every backslash doubled again.
set(exec "${prefix}/bin/Plexa")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" PLEXA_DESKTOP_EXEC "\"${exec}\"")

set(entry "$ENV{DESTDIR}${prefix}/share/applications/${PLEXA_DESKTOP_FILE_NAME}")
message(STATUS "Installing: ${entry}")
configure_file("${PLEXA_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
