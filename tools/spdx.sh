#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Puts the licence identifier at the top of every tracked source, script, CMake
# file, unit template and manual page that lacks it, in the file's own comment
# syntax (after a #! line). Running it again changes nothing.
#   tools/spdx.sh           add the line where it is missing
#   tools/spdx.sh --check   list the files without it; status 1 if there are any
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
id='SPDX-License-Identifier: GPL-2.0-or-later'
check=0
[ "${1:-}" = --check ] && check=1

# The comment leader for a file, or nothing for files that are not code
# (documentation, data, lists, JSON, the licence itself).
leader() {
    case "${1##*/}" in
        *.cpp|*.hpp|*.cc|*.h|*.c) echo '//' ;;
        *.sh|*.py|*.cmake|CMakeLists.txt|*.service.in) echo '#' ;;
        *.[1-8]) echo '.\"' ;;
        *.*) ;;
        *) head -c 2 "$1" | grep -q '^#!' && echo '#' ;;
    esac
}

# The identifier counts on the first line, or on the second after a #! line.
has_id() {
    local first second
    { IFS= read -r first || true; IFS= read -r second || true; } < "$1"
    case "$first" in *"$id"*) return 0 ;; '#!'*) case "$second" in *"$id"*) return 0 ;; esac ;; esac
    return 1
}

missing=0
while IFS= read -r -d '' f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    c=$(leader "$f" || true)
    [ -n "$c" ] || continue
    has_id "$f" && continue
    if [ $check = 1 ]; then
        echo "no SPDX line: $f"
        missing=1
        continue
    fi
    tmp=$(mktemp)
    if head -c 2 "$f" | grep -q '^#!'; then
        { head -n 1 "$f"; printf '%s %s\n' "$c" "$id"; tail -n +2 "$f"; } > "$tmp"
    else
        { printf '%s %s\n' "$c" "$id"; cat "$f"; } > "$tmp"
    fi
    cat "$tmp" > "$f"  # keeps the file's mode
    rm -f "$tmp"
    echo "spdx: $f"
done < <(git ls-files -z)
exit $missing
