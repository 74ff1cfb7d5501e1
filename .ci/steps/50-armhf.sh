set -euo pipefail
# The 32-bit ARM hard-float build (64-bit time_t): cross-built with Debian's
# arm-linux-gnueabihf toolchain, its unit tests run under qemu-arm.
cmake --preset armhf
cmake --build --preset armhf
ctest --preset armhf
# The armhf package, where the build tree has a CPack configuration.
if [ -f build/armhf/CPackConfig.cmake ]; then
  (cd build/armhf && cpack -G DEB)
fi
