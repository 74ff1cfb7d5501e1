# SPDX-License-Identifier: GPL-2.0-or-later
# Install-time part of the layout: the example configuration and the systemd
# unit depend on the prefix of this install (cmake --install --prefix and the package build
# choose it after configuring), so they are placed here, not when the tree is
# configured. Writes only below DESTDIR and the prefix, never into the build tree.
# Set by the caller: CORVANE_SOURCE_DIR, and CORVANE_BINDIR, CORVANE_DOCDIR,
# CORVANE_SYSCONFDIR as GNUInstallDirs gives them (maybe relative).

# GNUInstallDirs' rule for the full path, taken at install time: relative
# directories lie below the prefix, except that the prefix /usr keeps its
# configuration in /etc. Unlike GNUInstallDirs, a prefix under /opt keeps it
# below the prefix too, so that an install stays inside its prefix.
function(corvane_full_dir out kind)
  set(dir "${CORVANE_${kind}}")
  if(IS_ABSOLUTE "${dir}")
    set(full "${dir}")
  elseif(kind STREQUAL "SYSCONFDIR" AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    set(full "/${dir}")
  else()
    set(full "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  string(REGEX REPLACE "/+" "/" full "${full}")
  set(${out} "${full}" PARENT_SCOPE)
endfunction()

corvane_full_dir(full_bindir BINDIR)
corvane_full_dir(full_docdir DOCDIR)
corvane_full_dir(full_sysconfdir SYSCONFDIR)
# The daemon reads corvane.cfg from its working directory; only the example is
# installed there: corvane.cfg is the operator's and is never written.
set(CORVANE_CONF_DIR "${full_sysconfdir}/corvane")
set(CORVANE_EXEC_PATH "${full_bindir}/corvane")
set(CORVANE_DOC_PATH "${full_docdir}")
file(INSTALL "${CORVANE_SOURCE_DIR}/corvane.cfg.example" DESTINATION "${CORVANE_CONF_DIR}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A distribution-style prefix gets the distribution's unit directory (Debian
# packages ship units in /lib/systemd/system); any other prefix its own
# lib/systemd/system, which systemd searches for /usr/local as well.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(unit_dir /lib/systemd/system)
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
# The unit is written straight into its place (below DESTDIR), like file(INSTALL) would.
set(unit "${unit_dir}/corvane.service")
set(unit_target "$ENV{DESTDIR}${unit}")
message(STATUS "Installing: ${unit_target}")
file(READ "${CORVANE_SOURCE_DIR}/packaging/corvane.service.in" unit_template)
file(CONFIGURE OUTPUT "${unit_target}" CONTENT "${unit_template}" @ONLY)
file(CHMOD "${unit_target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_target}")
