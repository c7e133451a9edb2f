; The per-user installer of Corvan: corvan.exe and WebView2Loader.dll into %LOCALAPPDATA%\Programs\Corvan,
; a Start-menu shortcut, an uninstaller and the uninstall entry under HKCU. No elevation is asked for.
;
; makensis receives the build's values as defines (installer/windows/CMakeLists.txt, tools/release.sh):
;   VERSION     major.minor.patch of the packaged program
;   IDENTIFIER  the application identifier (names the uninstall entry and the user's data folders)
;   PRODUCT     the product name, PUBLISHER the publisher shown in the list of installed programs
;   SCHEME      the URL scheme the program registers for itself (removed by the uninstaller)
;   PROGRAM     corvan.exe as packaged (it carries the "nsis" installer record)
;   LOADER      the WebView2Loader.dll shipped beside it
;   ICON        the application icon (.ico), OUTFILE the installer to write
;   SIGN        optional: a program that Authenticode-signs one file in place
;
; Switches, besides NSIS's own /S (silent) and /D=<folder>:
;   /P          passive: progress only, no questions; the window closes by itself
;   /UPDATE     an update of the installed copy: same folder, no directory page, user data kept, a
;               Start-menu shortcut the user removed is not added again
;   /R          start the program again when the installation has succeeded
;   An installation that the MSI package owns (corvan.wxs) is refused with exit status 3: it is updated
;   and removed with the MSI package.
;   /ARGS ...   everything after "/ARGS " is the program's start arguments for that relaunch, already
;               quoted by the usual Windows convention; it is passed on unchanged, so the relaunched
;               program reads exactly the arguments it was started with before
; The uninstaller also takes /S; /DELETEUSERDATA removes the user's data as well (kept otherwise).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; The installer records no file times (the files get the time of their installation), so that the same
; files give the same installer whenever they were built.
SetDateSave off

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Written by the MSI package (corvan.wxs) for as long as it owns an installation.
!define MSI_OWNER_KEY "Software\${IDENTIFIER}\Installer"
; The exit status of an installer that refuses to install over the MSI package's copy.
!define EXIT_MSI_OWNED 3
; How long the installer waits for a running corvan.exe to end before it asks (or, when silent, gives up):
; polls every 100 ms.
!define WAIT_POLLS 1200

; With SIGN (a program that Authenticode-signs one file in place), the uninstaller is signed before it
; is packed and the installer once it is written; a failure of either fails the build.
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif
; With UNINSTALLER_COPY, the uninstaller as packed (signed, with SIGN) is also written there.
!ifdef UNINSTALLER_COPY
  !uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An installed copy is updated where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) The Corvan authors"

Var Passive
Var Update
Var Relaunch
Var RelaunchArgs
Var WasInstalled
Var DeleteUserData

; The pages and the product's own messages in Simplified Chinese, on other systems in English: NSIS
; takes the language of the user's interface when it has it and the first one otherwise, without asking.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipPageWhenNotAsking
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include "messages.nsh"

; Splits the parameters (after the program path) into switches at single spaces, up to "/ARGS"; the text
; after "/ARGS " is kept whole. Unknown switches are ignored. Sets Passive, Update, Relaunch, RelaunchArgs
; (or DeleteUserData for the uninstaller).
;
; The command line is the process's own (GetCommandLineW), not $CMDLINE: NSIS cuts its copy at the first
; " /D=" outside quoted text, and a start argument holding an escaped quote can put one there.
!macro PARSE_SWITCHES un
  Function ${un}ParseSwitches
    Push $0
    Push $1
    Push $2
    Push $3
    System::Call 'kernel32::GetCommandLineW() t .r0'
    ; Drop the program path: up to the closing quote when quoted, else up to the first space.
    StrCpy $1 $0 1
    ${If} $1 == '"'
      StrCpy $2 1
      ${Do}
        StrCpy $1 $0 1 $2
        IntOp $2 $2 + 1
        ${If} $1 == '"'
        ${OrIf} $1 == ""
          ${ExitDo}
        ${EndIf}
      ${Loop}
    ${Else}
      StrCpy $2 0
      ${Do}
        StrCpy $1 $0 1 $2
        ${If} $1 == " "
        ${OrIf} $1 == ""
          ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
      ${Loop}
    ${EndIf}
    StrCpy $0 $0 "" $2
    ${Do}
      ; Skip the spaces before the next switch.
      ${Do}
        StrCpy $1 $0 1
        ${IfThen} $1 != " " ${|} ${ExitDo} ${|}
        StrCpy $0 $0 "" 1
      ${Loop}
      ${IfThen} $0 == "" ${|} ${ExitDo} ${|}
      ; The switch runs to the next space or the end.
      StrCpy $2 0
      ${Do}
        StrCpy $1 $0 1 $2
        ${If} $1 == ""
        ${OrIf} $1 == " "
          ${ExitDo}
        ${EndIf}
        IntOp $2 $2 + 1
      ${Loop}
      StrCpy $3 $0 $2
      StrCpy $0 $0 "" $2
      ${If} $3 == "/ARGS"
        ; The separating space belongs to neither side.
        StrCpy $RelaunchArgs $0 "" 1
        ${ExitDo}
      ${ElseIf} $3 == "/P"
        StrCpy $Passive 1
      ${ElseIf} $3 == "/UPDATE"
        StrCpy $Update 1
      ${ElseIf} $3 == "/R"
        StrCpy $Relaunch 1
      ${ElseIf} $3 == "/DELETEUSERDATA"
        StrCpy $DeleteUserData 1
      ${EndIf}
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro PARSE_SWITCHES ""
!insertmacro PARSE_SWITCHES "un."

; Waits until no running program holds $INSTDIR\corvan.exe: Windows refuses to open a running program's
; file for writing, so a successful open (closed again at once) means it has ended. After WAIT_POLLS tries
; the user may retry or cancel; a silent installation gives up (exit status 2).
!macro WAIT_FOR_PROGRAM_END un
  Function ${un}WaitForProgramEnd
    Push $0
    Push $1
    ${If} ${FileExists} "$INSTDIR\corvan.exe"
      StrCpy $1 0
      ${Do}
        ClearErrors
        FileOpen $0 "$INSTDIR\corvan.exe" a
        ${IfNot} ${Errors}
          FileClose $0
          ${ExitDo}
        ${EndIf}
        ${If} $1 == 0
          DetailPrint "$(WaitingForProgram)"
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 >= ${WAIT_POLLS}
          MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramStillRunning)" /SD IDCANCEL IDRETRY retry
          Abort "$(ProgramStillRunningAbort)"
          retry:
          StrCpy $1 1
        ${EndIf}
        Sleep 100
      ${Loop}
    ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_END ""
!insertmacro WAIT_FOR_PROGRAM_END "un."

Function .onInit
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Relaunch 0
  StrCpy $RelaunchArgs ""
  Call ParseSwitches
  ; A copy the MSI package installed belongs to Windows Installer, which updates it with the MSI
  ; package; installing over it here would make a second product own the same files.
  ReadRegStr $0 HKCU "${MSI_OWNER_KEY}" "InstallLocation"
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(OwnedByMsiPackage)" /SD IDOK
    SetErrorLevel ${EXIT_MSI_OWNED}
    Quit
  ${EndIf}
  ReadRegStr $WasInstalled HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ; An update goes where the installed copy is. NSIS takes " /D=" anywhere on its command line as the
  ; folder, even inside a quoted start argument after /ARGS; an update ignores it.
  ${If} $Update == 1
  ${AndIf} $WasInstalled != ""
    StrCpy $INSTDIR $WasInstalled
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; Passive installations and updates ask nothing: the folder page is shown only to a user who runs the
; installer by hand.
Function SkipPageWhenNotAsking
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SectionIn RO
  SetShellVarContext current
  Call WaitForProgramEnd
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=corvan.exe" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; A new installation adds the shortcut; an update only renews one that is still there.
  ${If} $Update == 1
  ${AndIf} $WasInstalled != ""
    ${If} ${FileExists} "${SHORTCUT}"
      CreateShortcut "${SHORTCUT}" "$INSTDIR\corvan.exe" "" "$INSTDIR\corvan.exe" 0
    ${EndIf}
  ${Else}
    CreateShortcut "${SHORTCUT}" "$INSTDIR\corvan.exe" "" "$INSTDIR\corvan.exe" 0
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvan.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size in KiB of what the installation folder holds.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\corvan.exe" $RelaunchArgs'
  ${EndIf}
FunctionEnd

Function un.onInit
  StrCpy $DeleteUserData 0
  Call un.ParseSwitches
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.WaitForProgramEnd
  Delete "$INSTDIR\corvan.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything the user put there stays.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The program registers itself as the handler of its URL scheme when it runs.
  DeleteRegKey HKCU "Software\Classes\${SCHEME}"

  ; The user's data (settings, window state, the web view's profile) stays unless asked for.
  ${IfNot} ${Silent}
  ${AndIf} $DeleteUserData != 1
    MessageBox MB_YESNO|MB_DEFBUTTON2 "$(DeleteUserDataQuestion)" IDNO keep
    StrCpy $DeleteUserData 1
    keep:
  ${EndIf}
  ${If} $DeleteUserData == 1
    RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
    RMDir /r "$APPDATA\${IDENTIFIER}"
  ${EndIf}
SectionEnd
