; The installer of vycisti for Windows x86-64: makensis -DBUILD_DIR=... -DEXAMPLE_INI=... -DTASK_XML=...
; -DOUTFILE=... vycisti.nsi (scripts/windows does it).
;
; Installs for the whole machine into one folder: vycisti.exe, libmySQL50.dll beside it (the
; program loads it from its working folder), and vycisti.INI from the example where none is
; there yet; the operators (the local group Users) may write that file alone, so that the
; window can keep the day count and its place.  A Start menu shortcut "Údržba kasa" starts the
; program in its folder.  The nightly cleanup, a scheduled task at 03:15, is chosen on the
; components page, or with /TASK in a silent install (/S).  The uninstaller keeps vycisti.INI,
; which holds the connection, unless asked (a question, or /REMOVESETTINGS when silent).

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "WordFunc.nsh"

!define PRODUCT "vycisti"
!define CAPTION "Údržba kasa"
!define VERSION "1.0.0.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vycisti"
!define TASK_NAME "vycisti"
; The program's events in the Application log: their texts are the message table of vycisti.exe.
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\vycisti"
; The local group Users, by its well-known SID, whatever the system's language calls it.
!define USERS_SID "*S-1-5-32-545"

Name "${CAPTION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 vycisti developers"

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

Section "-program"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BUILD_DIR}\vycisti.exe"
    File "${BUILD_DIR}\libmySQL50.dll"
    ; The settings file holds the connection: an upgrade leaves it as it is, byte for byte.
    ${IfNot} ${FileExists} "$INSTDIR\vycisti.INI"
        File "/oname=vycisti.INI" "${EXAMPLE_INI}"
        nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\vycisti.INI" /grant ${USERS_SID}:(M)'
        Pop $0
    ${EndIf}
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The working folder of the shortcut is the output path: the program's own folder, where
    ; it finds .\libmySQL50.dll.
    CreateShortCut "$SMPROGRAMS\${CAPTION}.lnk" "$INSTDIR\vycisti.exe" "" "$INSTDIR\vycisti.exe" 0

    SetRegView 64
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${CAPTION} (${PRODUCT})"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vycisti.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    ; Event Viewer finds the texts of the program's events here: error, warning and information.
    WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\vycisti.exe"
    WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
SectionEnd

; The nightly cleanup: every day at 03:15, unattended, in the program's folder, whether or not
; someone is logged on.  As LocalService, not the system account: the run only reads a file
; that the operators may write, and connects.
Section /o "Noční úklid ve 3:15 (naplánovaná úloha)" task
    SetOutPath "$PLUGINSDIR"
    File "/oname=vycisti-task.xml" "${TASK_XML}"
    ; The folder goes into the task's definition, escaped for XML.
    ${WordReplace} "$INSTDIR" "&" "&amp;" "+" $1
    Push $1
    Call writeTaskDefinition
    ; A copy beside the program, to register the task again by hand or elsewhere.
    CopyFiles /SILENT "$PLUGINSDIR\vycisti-task-filled.xml" "$INSTDIR\vycisti-task.xml"
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /TN "${TASK_NAME}" /XML "$INSTDIR\vycisti-task.xml" /F'
    Pop $0
    ${If} $0 != 0
        DetailPrint "schtasks: $0"
        SetErrors
    ${EndIf}
SectionEnd

; The task definition with the install folder in place of @INSTDIR@, as UTF-16 for schtasks.
Function writeTaskDefinition
    Exch $R0 ; the folder
    Push $R1
    Push $R2
    Push $R3
    FileOpen $R1 "$PLUGINSDIR\vycisti-task.xml" r
    FileOpen $R2 "$PLUGINSDIR\vycisti-task-filled.xml" w
    FileWriteWord $R2 0xFEFF
    ${Do}
        FileRead $R1 $R3
        ${If} ${Errors}
            ${ExitDo}
        ${EndIf}
        ${WordReplace} "$R3" "@INSTDIR@" "$R0" "+" $R3
        FileWriteUTF16LE $R2 "$R3"
    ${Loop}
    FileClose $R1
    FileClose $R2
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "vycisti needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ; /TASK selects the scheduled task, for a silent install.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} "$0" "/TASK" $1
    ${IfNot} ${Errors}
        SectionGetFlags ${task} $1
        IntOp $1 $1 | ${SF_SELECTED}
        SectionSetFlags ${task} $1
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "${TASK_NAME}" /F'
    Pop $0
    Delete "$SMPROGRAMS\${CAPTION}.lnk"
    Delete "$INSTDIR\vycisti.exe"
    Delete "$INSTDIR\libmySQL50.dll"
    Delete "$INSTDIR\vycisti-task.xml"
    Delete "$INSTDIR\uninstall.exe"
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} "$0" "/REMOVESETTINGS" $1
    ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
            "Smazat i nastavení $INSTDIR\vycisti.INI (připojení k databázi)?" /SD IDNO IDNO keepSettings
    ${EndIf}
    Delete "$INSTDIR\vycisti.INI"
keepSettings:
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The events already written stay in the log; without the source their texts show after
    ; Event Viewer's note that the description cannot be found.
    DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
SectionEnd
