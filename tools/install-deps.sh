#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages of the named lists (tools/deps/<name>.txt) that
# are missing: the one install step of the README commands and of CI.
# Usage: tools/install-deps.sh build [test ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
need=()
for list in "$@"; do
  file="$here/deps/$list.txt"
  [ -f "$file" ] || { echo "install-deps: no package list $file" >&2; exit 2; }
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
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
echo "install-deps: installing ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}"
