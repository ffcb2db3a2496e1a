; The Windows setup program: installs morvel.exe with the engine beside it and the two licence texts, a
; Start-menu entry and an uninstaller. Built by makensis from the CMake target morvel-setup with
;   -DVERSION=<version> -DBIN=<folder of morvel.exe and aria2c.exe> -DRES=<resources> -DOUTFILE=<setup.exe>
; Silent with /S. The uninstaller removes only what was installed (and the program's Run value, the user's and
; the machine one earlier releases wrote): the downloads live in the folder the user chose and stay, and the
; install folder stays if anything else is in it.
; The program always goes to Program Files\Morvel: there only administrators may change morvel.exe and the
; aria2c.exe it runs, which the user's Run value starts at logon. No folder page, and /D= is overridden, since a
; folder elsewhere (C:\Morvel, say) inherits rights that let any user replace them. An elevated install for the
; whole machine, so the Start-menu entry is the all-users one (SetShellVarContext all, in both .onInit).
; A 64-bit installer, like the program (and runnable where only 64-bit Windows programs run, as in the tests).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Morvel下载器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Morvel"
LicenseData "${RES}/COPYING"

Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
    SetShellVarContext all
    ; Whatever /D= asked for.
    StrCpy $INSTDIR "$PROGRAMFILES64\Morvel"
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    File "${BIN}/morvel.exe"
    File "${BIN}/aria2c.exe"
    File "${RES}/COPYING"
    File "${RES}/LICENSE.OpenSSL"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\morvel.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kestrune"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\morvel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; The program now keeps its autostart in the user's Run value; a machine value an earlier release left would
    ; start it for every user, and the program cannot remove it without elevation.
    DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\morvel.exe"
    Delete "$INSTDIR\aria2c.exe"
    Delete "$INSTDIR\COPYING"
    Delete "$INSTDIR\LICENSE.OpenSSL"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
    ; The page's document mode, which the program set for itself.
    DeleteRegValue HKCU "Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION" "morvel.exe"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
