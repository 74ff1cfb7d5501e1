#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages of the named lists (tools/deps/<name>.txt) that
# are missing: the one install step of the README commands and of CI.
# Usage: tools/install-deps.sh build [test ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
need=()
native=$(dpkg --print-architecture)
for list in "$@"; do
  file="$here/deps/$list.txt"
  [ -f "$file" ] || { echo "install-deps: no package list $file" >&2; exit 2; }
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    # A package installed for two architectures (libsystemd-dev beside
    # libsystemd-dev:armhf) needs its architecture named to be looked up.
    dpkg -s "$pkg" >/dev/null 2>&1 || dpkg -s "$pkg:$native" >/dev/null 2>&1 || need+=("$pkg")
  done < "$file"
done
[ ${#need[@]} -eq 0 ] && exit 0
sudo=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
    echo "install-deps: missing packages ${need[*]}; install them as root (apt-get install ${need[*]})" >&2
    exit 1
  fi
fi
# Packages of another architecture (name:arch, e.g. the armhf list) need that
# architecture in dpkg before apt-get update can list them.
arches=()
for pkg in "${need[@]}"; do
  case "$pkg" in *:*) arch=${pkg##*:}
    dpkg --print-foreign-architectures | grep -qx "$arch" || [ "$(dpkg --print-architecture)" = "$arch" ] ||
      arches+=("$arch") ;;
  esac
done
echo "install-deps: installing ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
for arch in $(printf '%s\n' "${arches[@]}" | sort -u); do
  echo "install-deps: adding the $arch architecture to dpkg"
  "${sudo[@]}" dpkg --add-architecture "$arch"
done
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}"
