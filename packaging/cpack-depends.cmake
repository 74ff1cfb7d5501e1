# SPDX-License-Identifier: GPL-2.0-or-later
# Read by cpack (CPACK_PROJECT_CONFIG_FILE). A cross tree's Depends come from
# dpkg-shlibdeps run for the target's architecture (DEB_HOST_ARCH) when dpkg
# knows that architecture: the target's libraries are then installed from
# Debian's own packages of it (multiarch, tools/deps/armhf.txt), with their
# shlibs and symbols records. Where dpkg-shlibdeps cannot run (no dpkg-dev, or
# the architecture not added to dpkg), Depends is worked out from the binaries
# themselves: the shared libraries they
# name (DT_NEEDED) and, for the C library, the newest GLIBC_ symbol version they
# need. libstdc++ and libgcc_s carry no Debian version in their symbol
# versions, so libstdc++6 is asked at the version of the compiler that built
# them (a safe floor, perhaps higher than needed) and libgcc-s1 unversioned.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_DEBIAN_PACKAGE_SHLIBDEPS
   OR CPACK_DEBIAN_PACKAGE_DEPENDS)
  return()
endif()
if(CPACK_CORVANE_DPKG_SHLIBDEPS AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE foreign)
  string(REGEX MATCHALL "[^\n]+" known "${native}\n${foreign}")
  # (list(FIND): cpack reads this file without the project's policies, so no IN_LIST)
  list(FIND known "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" at)
  if(at GREATER -1)
    set(dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/corvane-shlibdeps")
    file(MAKE_DIRECTORY "${dir}/debian")
    file(WRITE "${dir}/debian/control" "")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
        "${CPACK_CORVANE_DPKG_SHLIBDEPS}" -O ${CPACK_CORVANE_BINARIES}
      WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]*)")
      message(FATAL_ERROR "cpack: dpkg-shlibdeps for ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} failed: ${err}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    message(STATUS "cpack: Depends (dpkg-shlibdeps, ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}): ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
    return()
  endif()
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
  elseif(l STREQUAL "libsystemd.so.0")
    list(APPEND depends "libsystemd0")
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
