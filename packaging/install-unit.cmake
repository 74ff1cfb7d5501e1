# Install-time part of the systemd unit: ExecStart must name the binary where
# this install puts it, and cpack installs with its own prefix (/usr), so the
# unit is written from its template here, not when the tree is configured.
# Set by the caller: CORVANE_UNIT_TEMPLATE, CORVANE_UNIT_STAGING, CORVANE_BINDIR,
# CORVANE_DOCDIR (the last two as GNUInstallDirs gives them, maybe relative).
foreach(kind BINDIR DOCDIR)
  if(IS_ABSOLUTE "${CORVANE_${kind}}")
    set(full_${kind} "${CORVANE_${kind}}")
  else()
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${CORVANE_${kind}}")
  endif()
endforeach()
set(CORVANE_EXEC_PATH "${full_BINDIR}/corvane")
set(CORVANE_DOC_PATH "${full_DOCDIR}")
# A distribution-style prefix gets the distribution's unit directory (Debian
# packages ship units in /lib/systemd/system); any other prefix its own
# lib/systemd/system, which systemd searches for /usr/local as well.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
# One staging file per prefix, so installs with different prefixes do not meet.
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(staged "${CORVANE_UNIT_STAGING}/${prefix_key}/corvane.service")
configure_file("${CORVANE_UNIT_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL "${staged}" DESTINATION "${unit_dir}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
