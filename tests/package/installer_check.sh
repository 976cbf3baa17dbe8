#!/usr/bin/env bash
# installer_check.sh INSTALLER ZIP VERSION: what a Windows user gets, checked
# under Wine in the project's prefix. The installer, run silently, puts both
# programs, the user's guide (README.txt: plain text with Windows line ends,
# the user sections of README.md) and the uninstaller into Program
# Files\ORSEK\rptscan, the Start-menu entry for the window and the entry in
# the installed programs (name, version, publisher, size); the installed
# rptscan.exe runs and carries its version resource; the uninstaller, run
# silently, takes every one of them away again. The zip holds the two
# programs and README.txt, and runs from wherever it is unpacked.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/wine.sh"

installer="$1"
zip="$2"
version="$3"

wine_env "${RPTSCAN_WINEPREFIX:-$root/build/windows/wine}"
wine_prefix
# A session of our own unless the caller runs one (scripts/test-windows).
trap wine_session_stop EXIT
wine_session_start 2>/dev/null || true

failures=0
fail() {
    echo "installer check: $*" >&2
    failures=$((failures + 1))
}
wine() { "$RPTSCAN_WINE" "$@" </dev/null; }

program_files="$(wine cmd /c echo %ProgramW6432% | tr -d '\r')"
start_menu="$(wine cmd /c echo %ProgramData% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs"
install_dir="$program_files\\ORSEK\\rptscan"
shortcut="$start_menu\\ORSEK, Inc. - report file scanner.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORSEK rptscan'
install_linux="$(wine winepath -u "$install_dir")"
shortcut_linux="$(wine winepath -u "$shortcut")"

echo "== Installer: silent install"
start=$SECONDS
wine "$(wine winepath -w "$installer")" /S || fail "the installer exited with $?"
for name in rptscan.exe rptscan-gui.exe README.txt uninstall.exe; do
    [[ -f "$install_linux/$name" ]] || fail "no $name in $install_dir"
done
guide="$install_linux/README.txt"
if [[ -f "$guide" ]]; then
    grep -q $'^The two programs\r$' "$guide" || fail "README.txt lacks the programs' section"
    grep -q $'^On Windows\r$' "$guide" || fail "README.txt lacks the Windows section"
    ! grep -q 'Benchmarks and fuzzing\|Building for Windows\|^```' "$guide" ||
        fail "README.txt holds developer sections or Markdown fences"
    ! grep -qv $'\r$' "$guide" || fail "README.txt has lines without Windows line ends"
fi
if [[ -f "$shortcut_linux" ]]; then
    # The link names the installed window program (its path is stored as
    # UTF-16 text).
    iconv -f UTF-16LE -t UTF-8 "$shortcut_linux" 2>/dev/null | tr -d '\0' |
        grep -q 'ORSEK\\rptscan\\rptscan-gui.exe' ||
        grep -aq 'ORSEK\\rptscan\\rptscan-gui.exe' "$shortcut_linux" ||
        fail "the shortcut does not lead to rptscan-gui.exe"
else
    fail "no Start-menu entry $shortcut"
fi
wine reg query "$uninstall_key" /v DisplayName 2>/dev/null | grep -q 'ORSEK, Inc. - report file scanner' ||
    fail "no entry in the installed programs"
entry="$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')"
grep -q "DisplayVersion.*REG_SZ.*$version\$" <<<"$entry" || fail "the entry has no version $version"
grep -q 'Publisher.*REG_SZ.*ORSEK, Inc\.$' <<<"$entry" || fail "the entry has no publisher"
size="$(sed -n 's/.*EstimatedSize.*REG_DWORD *0x\([0-9a-fA-F]*\).*/\1/p' <<<"$entry")"
[[ -n "$size" ]] && ((16#$size > 100)) || fail "the entry's size is '${size:-missing}' KB"
# The version resources, as Properties -> Details shows them.
version_info="$root/build/windows/tests/package/version-info.exe"
if [[ -f "$version_info" ]]; then
    for program in rptscan.exe rptscan-gui.exe; do
        details="$(wine "$version_info" "$install_dir\\$program" 2>&1 | tr -d '\r')" || true
        [[ "$details" == *"FileVersion=$version"* && "$details" == *"ProductVersion=$version"* &&
            "$details" == *"CompanyName=ORSEK, Inc."* && "$details" == *"ProductName=rptscan"* ]] ||
            fail "$program: version resource '$details'"
    done
else
    fail "no $version_info to read the version resources with"
fi
reported="$(wine "$install_dir\\rptscan.exe" --version | tr -d '\r')"
[[ "$reported" == *"$version"* ]] || fail "installed rptscan.exe --version says '$reported'"
echo "installed in $((SECONDS - start)) s: $reported"

echo "== Installer: silent uninstall"
start=$SECONDS
wine "$install_dir\\uninstall.exe" /S || fail "the uninstaller exited with $?"
# The uninstaller runs on from a copy of itself, so that it can remove its
# own file: wait for the folder to go.
for _ in $(seq 100); do
    [[ -e "$install_linux" ]] || break
    sleep 0.2
done
[[ ! -e "$install_linux" ]] || fail "$install_dir is still there: $(ls "$install_linux")"
[[ ! -e "$(dirname "$install_linux")" ]] || fail "the empty ORSEK folder is still there"
[[ ! -e "$shortcut_linux" ]] || fail "the Start-menu entry is still there"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the installed-programs entry is still there"; fi
echo "uninstalled in $((SECONDS - start)) s"

echo "== Portable zip"
listed="$(unzip -Z1 "$zip" | sort | tr '\n' ' ')"
[[ "$listed" == "README.txt rptscan-gui.exe rptscan.exe " ]] || fail "the zip holds: $listed"
unpacked="$(mktemp -d)"
unzip -q "$zip" -d "$unpacked"
reported="$(wine "$(wine winepath -w "$unpacked/rptscan.exe")" --version | tr -d '\r')"
[[ "$reported" == *"$version"* ]] || fail "unpacked rptscan.exe --version says '$reported'"
rm -rf "$unpacked"

if ((failures)); then
    echo "installer check: $failures failure(s)" >&2
    exit 1
fi
echo "installer check: passed"
