; The Windows installer: sparkshow.exe, the screensaver and a Start-menu
; entry, for the current user or for every user of the machine, with an
; uninstaller that Apps & Features lists and that removes all it wrote.
;
;   makensis -DVERSION=1.1.0 -DFILES=<folder> -DOUTFILE=<setup.exe> sparkshow.nsi
;
; FILES holds sparkshow.exe, sparkshow.scr, sparkshow.ico, sparkshow-wizard.bmp,
; README.txt and LICENSE.txt. Silent: setup.exe /S [/AllUsers | /CurrentUser] [/D=folder];
; uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION | FILES | OUTFILE
  !error "give -DVERSION=, -DFILES= and -DOUTFILE="
!endif

!define NAME "sparkshow"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"

; Per user (%LOCALAPPDATA%\Programs\sparkshow) or per machine (Program
; Files\sparkshow), chosen on a page or by /CurrentUser and /AllUsers; the
; current user unless chosen otherwise, even for an administrator.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define MUI_ICON "${FILES}\sparkshow.ico"
!define MUI_UNICON "${FILES}\sparkshow.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\sparkshow.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Play the show now"
; The finish page's picture: a burst of the show (frame 1201 of seed 1234, the
; icons' burst, cut 164x314 from the recorder's picture at 375,40:
; convert burst.png -crop 164x314+375+40 +repage -type TrueColor BMP3:sparkshow-wizard.bmp).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${FILES}\sparkshow-wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${FILES}\sparkshow-wizard.bmp"

; The licence, shown for reading: the MIT licence asks nothing of a user, so
; the page goes on with Next, not with an agreement.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The licence of sparkshow ${VERSION}, for reading."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_TOP "sparkshow is free software under this licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "It asks nothing of you to install or play the show. Click Next to go on."
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "See LICENSE.txt"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Var OwnFolder

Function un.onInit
  StrCpy $OwnFolder $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ; The mode this copy was installed in is the one whose uninstall entry names
  ; its folder, whatever the command line says; and it removes only its own.
  ; The folder is known by a mark made in it, which shows through the entry's
  ; path whatever path this copy was started by (another drive, such as
  ; Wine's Z:, names the same folder differently).
  FileOpen $1 "$OwnFolder\uninstall.mark" w
  FileClose $1
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.mark"
    Call un.MultiUser.InstallMode.CurrentUser
  ${Else}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.mark"
      Call un.MultiUser.InstallMode.AllUsers
    ${EndIf}
  ${EndIf}
  Delete "$OwnFolder\uninstall.mark"
  StrCpy $INSTDIR $OwnFolder
FunctionEnd

Section "sparkshow" Main
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${FILES}\sparkshow.exe"
  File "${FILES}\sparkshow.scr"
  File "${FILES}\README.txt"
  File "${FILES}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Screen Saver settings list the screensavers of the system folder;
  ; a user without access to it gets the show as the current screensaver,
  ; which the settings list too.
  ${If} $MultiUser.InstallMode == "AllUsers"
    CopyFiles /SILENT "$INSTDIR\sparkshow.scr" "$SYSDIR\sparkshow.scr"
  ${Else}
    ; In its short form, as the settings write it themselves.
    GetFullPathName /SHORT $0 "$INSTDIR\sparkshow.scr"
    WriteRegStr HKCU "Control Panel\Desktop" "SCRNSAVE.EXE" "$0"
  ${EndIf}

  CreateShortCut "$SMPROGRAMS\sparkshow.lnk" "$INSTDIR\sparkshow.exe" "" "$INSTDIR\sparkshow.exe" 0

  ; The uninstall entry, in HKLM for every user (the shell context), else HKCU.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "sparkshow"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "sparkshow"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sparkshow.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; The current screensaver, if any: it is this one if the file it names is
  ; gone once this one's files are. Its path may not read as $INSTDIR's: it is
  ; kept in short form, and an uninstaller started by another path (a Unix
  ; one under Wine, by way of drive Z:) has $INSTDIR on another drive.
  ReadRegStr $5 HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  StrCpy $6 0
  ${If} $5 != ""
  ${AndIf} ${FileExists} "$5"
    StrCpy $6 1
  ${EndIf}
  Delete "$SMPROGRAMS\sparkshow.lnk"
  ${If} $MultiUser.InstallMode == "AllUsers"
    Delete "$SYSDIR\sparkshow.scr"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The screensaver's settings, which its dialog keeps for each user.
  DeleteRegKey HKCU "Software\sparkshow"
  Delete "$INSTDIR\sparkshow.exe"
  Delete "$INSTDIR\sparkshow.scr"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; No longer the current screensaver, if it was.
  ${If} $6 == 1
  ${AndIfNot} ${FileExists} "$5"
    DeleteRegValue HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  ${EndIf}
  ; The user's programs folder, if the install made it and it is empty now.
  ${If} $MultiUser.InstallMode == "CurrentUser"
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
SectionEnd
