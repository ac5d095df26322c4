; The Windows installer: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Quarvel, with a Start-menu shortcut, an entry in the list of installed
; programs and the .torrent association. Made by scripts/package-windows, which defines VERSION
; (the project's), STAGE (the folder of the files to install), ICON, OUTFILE and HOMEPAGE.
;
; Standard switches: /S installs or uninstalls silently, /D=FOLDER (last) chooses the folder.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Integration.nsh"

!define APP "Quarvel"
!define PUBLISHER "The Quarvel developers"
!define PROGID "Quarvel.Torrent"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quarvel"
!define CLASSES "Software\Classes"
; The magnet link class for the Default Apps settings, and the command that opens links.
!define LINK_PROGID "Quarvel.Magnet"
!define OPEN_COMMAND '"$INSTDIR\quarvel.exe" "%1"'
!define LINK_CHOICE "Software\Microsoft\Windows\Shell\Associations\UrlAssociations\magnet\UserChoice"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quarvel"
; A folder chosen at the first install is used again by the next one.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) The Quarvel developers. MIT licence."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quarvel.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The files the installer puts in place, and so the only ones the uninstaller removes: a download
; saved into the program's folder stays.
!macro ProgramFiles do
    ${do} "quarvel.exe"
    ${do} "aria2c.exe"
    ${do} "LICENSE.txt"
    ${do} "aria2-LICENSE.txt"
    ${do} "README.txt"
!macroend
!macro InstallOne name
    File "${STAGE}/${name}"
!macroend
!define Install "!insertmacro InstallOne"
!macro RemoveOne name
    Delete "$INSTDIR\${name}"
!macroend
!define Remove "!insertmacro RemoveOne"

Section "Quarvel"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    !insertmacro ProgramFiles "${Install}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Quarvel.lnk" "$INSTDIR\quarvel.exe" "" "$INSTDIR\quarvel.exe" 0

    ; The list of installed programs.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quarvel.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; The torrent file type as this program opens it.
    WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "Torrent file"
    WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\quarvel.exe",0'
    WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\quarvel.exe" "%1"'
    ; Offered under "Open with" for .torrent files.
    WriteRegNone HKCU "${CLASSES}\.torrent\OpenWithProgids" "${PROGID}"
    ; The application itself, with the types it supports, and as a registered application for
    ; the Default Apps settings.
    WriteRegStr HKCU "${CLASSES}\Applications\quarvel.exe" "FriendlyAppName" "${APP}"
    WriteRegStr HKCU "${CLASSES}\Applications\quarvel.exe\DefaultIcon" "" '"$INSTDIR\quarvel.exe",0'
    WriteRegStr HKCU "${CLASSES}\Applications\quarvel.exe\shell\open\command" "" '"$INSTDIR\quarvel.exe" "%1"'
    WriteRegStr HKCU "${CLASSES}\Applications\quarvel.exe\SupportedTypes" ".torrent" ""
    WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\App Paths\quarvel.exe" "" "$INSTDIR\quarvel.exe"
    WriteRegStr HKCU "Software\Quarvel\Capabilities" "ApplicationName" "${APP}"
    WriteRegStr HKCU "Software\Quarvel\Capabilities" "ApplicationDescription" "Shows what a torrent file holds and downloads it"
    WriteRegStr HKCU "Software\Quarvel\Capabilities\FileAssociations" ".torrent" "${PROGID}"
    WriteRegStr HKCU "Software\Quarvel\Capabilities\URLAssociations" "magnet" "${LINK_PROGID}"
    WriteRegStr HKCU "${CLASSES}\${LINK_PROGID}" "" "URL:Magnet link"
    WriteRegStr HKCU "${CLASSES}\${LINK_PROGID}" "URL Protocol" ""
    WriteRegStr HKCU "${CLASSES}\${LINK_PROGID}\DefaultIcon" "" '"$INSTDIR\quarvel.exe",0'
    WriteRegStr HKCU "${CLASSES}\${LINK_PROGID}\shell\open\command" "" '${OPEN_COMMAND}'
    WriteRegStr HKCU "Software\RegisteredApplications" "${APP}" "Software\Quarvel\Capabilities"

    ; The handler of .torrent only where there is none: a user's choice, or another program's
    ; class, is left as it is. An earlier install of this program's own is kept. The user's
    ; classes are read before the machine's, as Windows merges them (Wine's HKCR lacks the
    ; user's part).
    ReadRegStr $0 HKCU "${CLASSES}\.torrent" ""
    ${If} $0 == ""
        ReadRegStr $0 HKLM "${CLASSES}\.torrent" ""
    ${EndIf}
    ReadRegStr $1 HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.torrent\UserChoice" "ProgId"
    ${If} $1 == ""
    ${OrIf} $1 == "${PROGID}"
        ${If} $0 == ""
        ${OrIf} $0 == "${PROGID}"
            WriteRegStr HKCU "${CLASSES}\.torrent" "" "${PROGID}"
            WriteRegStr HKCU "${CLASSES}\.torrent" "Content Type" "application/x-bittorrent"
        ${EndIf}
    ${EndIf}

    ; The magnet protocol, per user, likewise only where no program has it yet (or it is ours).
    ReadRegStr $0 HKCU "${CLASSES}\magnet\shell\open\command" ""
    ${If} $0 == ""
        ReadRegStr $0 HKLM "${CLASSES}\magnet\shell\open\command" ""
    ${EndIf}
    ReadRegStr $1 HKCU "${LINK_CHOICE}" "ProgId"
    ${If} $1 == ""
    ${OrIf} $1 == "${LINK_PROGID}"
        ${If} $0 == ""
        ${OrIf} $0 == '${OPEN_COMMAND}'
            WriteRegStr HKCU "${CLASSES}\magnet" "" "URL:Magnet link"
            WriteRegStr HKCU "${CLASSES}\magnet" "URL Protocol" ""
            WriteRegStr HKCU "${CLASSES}\magnet\DefaultIcon" "" '"$INSTDIR\quarvel.exe",0'
            WriteRegStr HKCU "${CLASSES}\magnet\shell\open\command" "" '${OPEN_COMMAND}'
        ${EndIf}
    ${EndIf}
    ${NotifyShell_AssocChanged}
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    !insertmacro ProgramFiles "${Remove}"
    Delete "$INSTDIR\uninstall.exe"
    ; The tool's DHT state, which the program keeps beside itself.
    Delete "$INSTDIR\dht.dat"
    Delete "$INSTDIR\dht6.dat"
    ; Only when empty: what a user saved there is not the program's.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Quarvel.lnk"

    DeleteRegKey HKCU "${CLASSES}\${PROGID}"
    DeleteRegValue HKCU "${CLASSES}\.torrent\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty HKCU "${CLASSES}\.torrent\OpenWithProgids"
    ReadRegStr $0 HKCU "${CLASSES}\.torrent" ""
    ${If} $0 == "${PROGID}"
        DeleteRegValue HKCU "${CLASSES}\.torrent" ""
        DeleteRegValue HKCU "${CLASSES}\.torrent" "Content Type"
    ${EndIf}
    DeleteRegKey /ifempty HKCU "${CLASSES}\.torrent"
    DeleteRegKey HKCU "${CLASSES}\${LINK_PROGID}"
    ReadRegStr $0 HKCU "${CLASSES}\magnet\shell\open\command" ""
    ${If} $0 == '${OPEN_COMMAND}'
        DeleteRegKey HKCU "${CLASSES}\magnet"
    ${EndIf}
    DeleteRegKey HKCU "${CLASSES}\Applications\quarvel.exe"
    DeleteRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\App Paths\quarvel.exe"
    DeleteRegKey HKCU "Software\Quarvel"
    DeleteRegValue HKCU "Software\RegisteredApplications" "${APP}"
    DeleteRegKey /ifempty HKCU "Software\RegisteredApplications"
    ${NotifyShell_AssocChanged}
    ; Last: an uninstall cut short can still be run again from the list of programs.
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
