# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's hardening set (dpkg-buildflags with hardening=+all, as trixie has it)
# for every build from the presets: the daemon parses datagrams from the
# Internet, so a build from the README is no weaker than the package. The
# package build (debian/rules) sets CORVANE_HARDENING=OFF and takes the same
# flags from dpkg-buildflags instead, so none comes twice. The sanitizer and
# fuzzer builds go without: they check the code, they are not shipped, and
# _FORTIFY_SOURCE's checked functions hide accesses from AddressSanitizer.
option(CORVANE_HARDENING "Build with Debian's hardening flags" ON)
if(NOT CORVANE_HARDENING OR CORVANE_SANITIZE OR CORVANE_TSAN OR CORVANE_FUZZ)
  return()
endif()
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# _FORTIFY_SOURCE needs the optimiser (glibc warns, and -Werror fails, without it).
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Target-dependent: stack clash probes, and branch protection where the target
# has it (x86's CET, arm64's BTI and PAC; none on 32-bit ARM).
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "CORVANE_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()
# PIE (the compiler's default on Debian, asked for anyway) and full RELRO.
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-Wl,-z,relro -Wl,-z,now)
