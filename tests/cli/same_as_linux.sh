#!/usr/bin/env bash
# same_as_linux.sh LINUX_RPTSCAN WINDOWS_RPTSCAN: scans two copies of the
# sample tree of scripts/make-sample-tree, one with each build (the Windows
# one under Wine), and compares: the same log lines (with '\' read as '/' and
# "\r\n" as "\n") and the same files in the same folders afterwards.
# Listing order differs between the systems, so lines are compared sorted,
# and which of two same-named files gets the numbered name is not compared.
# Exits 77 (skipped) when there is no Linux build to compare with.
set -euo pipefail
linux="$1"
windows="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
[[ -x "$linux" ]] || { echo "no Linux build at $linux"; exit 77; }

work="$(mktemp -d /tmp/rptscan-same.XXXXXX)"
# The Linux scan's journal goes with the folder it was kept for.
state="$(getent passwd "$(id -u)" | cut -d: -f6)/.local/state/rptscan"
forget() {
    grep -lsF -- "$(printf 'O\t%s\t' "$work/linux/Data/Non-reports")" "$state"/*.journal |
        xargs -r rm -f || true
    rm -rf "$work"
}
trap forget EXIT
"$root/scripts/make-sample-tree" "$work/linux" >/dev/null
"$root/scripts/make-sample-tree" "$work/windows" >/dev/null

"$linux" "$work/linux/Data/" "$work/linux/Data/Non-reports/" >"$work/linux.log"
winpath="Z:$(tr / '\\' <<<"$work/windows/Data/")"
"$root/scripts/wine-run" "$windows" "$winpath" "${winpath}Non-reports\\" >"$work/windows.log"

# "moved as notes (2).rpt." -> "moved as a numbered name."
lines() { sed -E 's/moved as .*\.$/moved as a numbered name./' | sort; }
# Each file as its folder, its name without " (N)", and its content's hash;
# the scan's lock file is bookkeeping and left out.
files() {
    (cd "$1" && find . -type f -not -name .scan-lock -print0 | sort -z | while IFS= read -r -d '' f; do
        printf '%s %s\n' "$(sed -E 's/ \([0-9]+\)(\.[^./]*)?$/\1/' <<<"$f")" \
            "$(sha256sum <"$f" | cut -c1-16)"
    done | sort)
}
status=0
diff -u <(lines <"$work/linux.log") <(tr -d '\r' <"$work/windows.log" | tr '\\' '/' | lines) \
    || status=1
diff -u <(files "$work/linux") <(files "$work/windows") || status=1
if ((status == 0)); then echo "same log lines and same files on both systems"; fi
exit "$status"
