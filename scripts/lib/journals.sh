# Shell helpers for scripts that run scans on scratch folders. Source it.
#
# forget_journals_below FOLDER: removes the running account's move journals
# (in ~/.local/state/rptscan/ of the account's home; the second line of each
# is "O", a tab, the output folder it records, a tab, ...) of folders at or
# below FOLDER that no longer exist, so that scratch runs do not leave the
# account's state folder growing.
forget_journals_below() {
    local prefix="$1" home state f folder
    home="$(getent passwd "$(id -u)" | cut -d: -f6)"
    state="$home/.local/state/rptscan"
    [[ -n "$prefix" && -d "$state" ]] || return 0
    for f in "$state"/*.journal "$state"/*.journal.old; do
        [[ -f "$f" ]] || continue
        folder="$(sed -n '2s/^O\t\([^\t]*\)\t.*/\1/p' "$f")"
        if [[ -n "$folder" && ("$folder" == "$prefix" || "$folder" == "$prefix"/*) &&
            ! -e "$folder" ]]; then
            rm -f "$f"
        fi
    done
}
