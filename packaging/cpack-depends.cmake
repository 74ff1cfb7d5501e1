# SPDX-License-Identifier: GPL-2.0-or-later
# Read by cpack (CPACK_PROJECT_CONFIG_FILE). Where dpkg-shlibdeps cannot run
# (a cross build: the host has no dpkg records of the target's libraries),
# Depends is worked out from the binaries themselves: the shared libraries they
# name (DT_NEEDED) and, for the C library, the newest GLIBC_ symbol version they
# need. libstdc++ and libgcc_s carry no Debian version in their symbol
# versions, so libstdc++6 is asked at the version of the compiler that built
# them (a safe floor, perhaps higher than needed) and libgcc-s1 unversioned.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_DEBIAN_PACKAGE_SHLIBDEPS
   OR CPACK_DEBIAN_PACKAGE_DEPENDS)
  return()
endif()
set(needed)
set(glibc_max 0)
foreach(bin ${CPACK_CORVANE_BINARIES})
  if(NOT EXISTS "${bin}")
    message(FATAL_ERROR "cpack: ${bin} is not built yet")
  endif()
  execute_process(COMMAND "${CPACK_CORVANE_READELF}" -d -V -W "${bin}"
    OUTPUT_VARIABLE elf RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack: ${CPACK_CORVANE_READELF} failed on ${bin}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" libs "${elf}")
  foreach(l ${libs})
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" l "${l}")
    list(APPEND needed "${l}")
  endforeach()
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" vers "${elf}")
  foreach(v ${vers})
    string(REPLACE "Name: GLIBC_" "" v "${v}")
    if(v VERSION_GREATER glibc_max)
      set(glibc_max "${v}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES needed)
set(depends)
foreach(l ${needed})
  if(l MATCHES "^(libc|libm|libpthread|libdl|librt)\\.so\\.")
    list(APPEND depends "libc6 (>= ${glibc_max})")
  elseif(l STREQUAL "libstdc++.so.6")
    list(APPEND depends "libstdc++6 (>= ${CPACK_CORVANE_CXX_MAJOR})")
  elseif(l STREQUAL "libgcc_s.so.1")
    list(APPEND depends "libgcc-s1")
  elseif(l STREQUAL "libmicrohttpd.so.12")
    # The status server's library, at the version the tree was built against.
    list(APPEND depends "libmicrohttpd12 (>= ${CPACK_CORVANE_MICROHTTPD_VERSION})")
  elseif(NOT l MATCHES "^ld-linux")
    message(FATAL_ERROR "cpack: no Debian package known for ${l}; add it to ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()
list(REMOVE_DUPLICATES depends)
list(SORT depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "cpack: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
