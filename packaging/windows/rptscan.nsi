; The Windows installer of rptscan: both programs and the user's guide
; (README.txt, made from README.md by scripts/lib/user-guide) into
; Program Files\ORSEK\rptscan, a Start-menu entry for the window, an entry in
; the installed programs with its size, version and publisher, and an
; uninstaller that takes all of it away again. Its pages come in the usual
; order: welcome, install location, progress, finish (run the window, show
; the guide).
; A 64-bit installer, as the programs are. scripts/package-windows builds it:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder of the files> -DICON=<.ico>
;            -DOUTFILE=<installer> packaging/windows/rptscan.nsi
; Silent use: setup.exe /S [/D=<folder>], uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "ORSEK, Inc. - report file scanner"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define SETTINGS_KEY "Software\ORSEK\rptscan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORSEK rptscan"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ORSEK\rptscan"
InstallDirRegKey HKLM "${SETTINGS_KEY}" "InstallDir"
BrandingText "rptscan ${VERSION}"

; No copyright line is given, and makensis need not warn about it.
!pragma warning disable 9100
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "rptscan"
VIAddVersionKey "CompanyName" "ORSEK, Inc."
VIAddVersionKey "FileDescription" "${PRODUCT} - setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\rptscan-gui.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the user's guide"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_WELCOMEPAGE_TITLE "Welcome to the ${PRODUCT} setup"
!define MUI_WELCOMEPAGE_TEXT "This installs rptscan ${VERSION}: the window and the command that move files named like report files but holding no genuine report header out of the report folder.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The Start-menu entry is every user's, as the programs are.
Function .onInit
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd

Section "rptscan"
    SetOutPath "$INSTDIR"
    File "${STAGE}/rptscan.exe"
    File "${STAGE}/rptscan-gui.exe"
    File "${STAGE}/README.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\rptscan-gui.exe" "" "$INSTDIR\rptscan-gui.exe" 0 \
        SW_SHOWNORMAL "" "Moves files that are not genuine report files out of the report folder"

    WriteRegStr HKLM "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "ORSEK, Inc."
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\rptscan-gui.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\README.txt"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "${SHORTCUT}"
    Delete "$INSTDIR\rptscan.exe"
    Delete "$INSTDIR\rptscan-gui.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only folders left empty go: nothing a user put there is removed.
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\ORSEK"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKLM "Software\ORSEK"
SectionEnd
