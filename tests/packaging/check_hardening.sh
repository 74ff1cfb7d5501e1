#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Reads Debian's hardening off the shipped binaries, for any architecture:
# hardening-check (devscripts) on every ELF file (PIE, stack protector,
# _FORTIFY_SOURCE's checked functions, RELRO, BIND_NOW), and the compiler's
# own record of its options (DW_AT_producer, from the -dbgsym package or the
# binary's debug information) for what hardening-check cannot see: stack clash
# probes, optimisation, and branch protection (-fcf-protection on x86,
# -mbranch-protection on arm64). hardening-check's control-flow test reads the
# IBT/SHSTK property, which the linker keeps only when every object, the C
# library's start files too, has it; bookworm's do not, so the compiler's
# record stands in for it.
# Usage: tests/packaging/check_hardening.sh FILE...   (.deb, .ddeb or ELF files)
set -u
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
elves=() debug=()
n=0
for f in "$@"; do
    case "$f" in
    *.deb|*.ddeb)
        n=$((n + 1)); mkdir "$work/$n"
        dpkg-deb -x "$f" "$work/$n" || { echo "FAIL: $f does not unpack"; exit 1; }
        while IFS= read -r -d '' e; do
            if [[ "$e" == */usr/lib/debug/* ]]; then debug+=("$e"); else elves+=("$e"); fi
        done < <(find "$work/$n" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' _ {} \; -print0) ;;
    *) elves+=("$f"); debug+=("$f") ;;
    esac
done
[ ${#elves[@]} -gt 0 ] || { echo "FAIL: no binaries in $*"; exit 1; }

for e in "${elves[@]}"; do
    name=${e#"$work"/*/}
    if out=$(hardening-check --nocfprotection "$e" 2>&1); then
        echo "ok: hardening-check $name: PIE, stack protector, fortify, RELRO, BIND_NOW"
    else
        echo "FAIL: hardening-check $name"; printf '%s\n' "$out"; fail=1
    fi
done

# The options each C++ translation unit was compiled with; the C and assembler
# units of the C library's start files are not ours.
machine=$(readelf -h "${elves[0]}" | sed -n 's/^ *Machine: *//p')
need=(-O2 -fstack-protector-strong -fstack-clash-protection)
case "$machine" in
    *X86-64*|*80386*) need+=(-fcf-protection) ;;
    AArch64) need+=(-mbranch-protection=standard) ;;
esac
producers=$(for d in "${debug[@]}"; do readelf -z -p .debug_str "$d" 2>/dev/null; readelf -wi "$d" 2>/dev/null | sed -n 's/.*DW_AT_producer *: *\((indirect string[^)]*): \)\{0,1\}//p'; done |
    grep -o 'GNU C++[0-9]* .*' | sed 's/ *$//' | sort -u)
if [ -z "$producers" ]; then
    if [ $n -gt 0 ]; then  # a package without the compiler's record: no -dbgsym given, or no -g
        echo "FAIL: no compiler record in the debug information"; fail=1
    else
        echo "skip: no debug information, the compiler's options are not read"
    fi
else
    while IFS= read -r p; do
        missing=()
        for flag in "${need[@]}"; do
            [[ " $p " == *" $flag"[=\ ]* ]] || missing+=("$flag")
        done
        if [ ${#missing[@]} -eq 0 ]; then
            echo "ok: compiled ${need[*]} ($machine): $p"
        else
            echo "FAIL: compiled without ${missing[*]}: $p"; fail=1
        fi
    done <<< "$producers"
fi
exit $fail
