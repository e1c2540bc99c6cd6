; The installer of Tarvelo Kiosko, built by scripts/instalador-windows with makensis:
;   makensis -DVERSION=1.0.1 -DVERSION_WIN=1.0.1.2 -DARCHIVOS=<files to write> -DARCHIVOS_BORRAR=<files
;            of the earlier layout> -DCERRAR=<cerrar_kiosko.exe> -DINICIADOR=<iniciar_kiosko.exe>
;            -DICONO=<icon> -DLATERAL=<side picture, BMP> -DSALIDA=<installer>
;            [-DFIRMAR=<command that signs the file it is given>] tarvelo_kiosko.nsi
;
; Per user: the program goes to %LOCALAPPDATA%\Programs\Tarvelo Kiosko and nothing needs an
; administrator, so an update started from the kiosk's own account never stops at an elevation prompt.
;
; Whole or not at all (docs/windows.md): the new version is written into programa.nuevo\ beside the
; installed programa\, and iniciar_kiosko.exe --cambiar puts it in place by renaming whole folders,
; keeping the previous one as programa.anterior\. The sign-in entry and the shortcut open the starter
; iniciar_kiosko.exe in the installed folder, which finishes or undoes a cut-short update and keeps
; the new version only once its window has shown; otherwise it puts the previous one back.
; The kiosk's data (%LOCALAPPDATA%\Tarvelo\Kiosko) is not the installer's: it is never touched on
; install or update, and removed on uninstall only when the person asks for it.
;
; Started without arguments it is an ordinary installer with its pages. The updater starts it with
;   /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /ACTUALIZACION=1
; no pages, no message boxes, never a restart; a running kiosk is ended in order (cerrar_kiosko.exe),
; the files are replaced and, with /ACTUALIZACION=1, the kiosk is opened again, as this same user
; with the environment the kiosk gave the installer.
;
; Exit codes: 0 installed; 2 cancelled; 3 a running kiosk could not be ended; 4 a file could not be
; written. On 3 and 4 nothing was replaced, the kiosk is told which version did not install
; (HKCU\Software\Tarvelo\Kiosko, ActualizacionFallida) and, for an update, opened again.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"
!include "WinMessages.nsh"

!define PRODUCTO "Tarvelo Kiosko"
!define EMPRESA "Tarvelo"
!define PROGRAMA "tarvelo_kiosko.exe"
!define INICIAR "iniciar_kiosko.exe"
!define CARPETA_NUEVA "$INSTDIR\programa.nuevo"
!define DESINSTALADOR "desinstalar.exe"
!define CLAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\TarveloKiosko"
!define CLAVE_INICIO "Software\Microsoft\Windows\CurrentVersion\Run"
!define CLAVE_PRODUCTO "Software\Tarvelo\Kiosko"

Name "${PRODUCTO}"
OutFile "${SALIDA}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCTO}"
InstallDirRegKey HKCU "${CLAVE_PRODUCTO}" "Carpeta"
BrandingText "${PRODUCTO} ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${VERSION_WIN}"
VIFileVersion "${VERSION_WIN}"
VIAddVersionKey /LANG=1034 "ProductName" "${PRODUCTO}"
VIAddVersionKey /LANG=1034 "CompanyName" "${EMPRESA}"
VIAddVersionKey /LANG=1034 "FileDescription" "Instalador de ${PRODUCTO}"
VIAddVersionKey /LANG=1034 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1034 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1034 "LegalCopyright" "Copyright (C) 2026 Tarvelo. Todos los derechos reservados."

!ifdef FIRMAR
  !finalize '${FIRMAR} "%1"'
  !uninstfinalize '${FIRMAR} "%1"'
!endif

Var Silencioso
Var Actualizacion
Var CerrarAplicaciones
Var BorrarDatos
Var CasillaDatos

!define MUI_ICON "${ICONO}"
!define MUI_UNICON "${ICONO}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${LATERAL}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${LATERAL}"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "¿Seguro que quieres salir del instalador de ${PRODUCTO}?"

!define MUI_WELCOMEPAGE_TITLE "Instalar ${PRODUCTO} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Este asistente instala ${PRODUCTO} en este equipo, solo para el usuario actual; no hacen falta permisos de administrador.$\r$\n$\r$\nEl kiosko se abrirá solo cada vez que este usuario inicie sesión en Windows. Si ya estaba instalado, se actualiza y conserva su vinculación y los registros pendientes.$\r$\n$\r$\nHaz clic en Siguiente para continuar."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCTO} quedó instalado"
!define MUI_FINISHPAGE_TEXT "${PRODUCTO} ${VERSION} quedó instalado en este equipo. Lo encontrarás en el menú Inicio y se abrirá solo al iniciar sesión."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${INICIAR}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${PRODUCTO} ahora"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.PaginaDatos un.PaginaDatosSalir
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

; ---- the updater's switches --------------------------------------------------------------------

Function .onInit
  ${GetParameters} $R0
  StrCpy $Silencioso 0
  StrCpy $Actualizacion 0
  StrCpy $CerrarAplicaciones 0
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    StrCpy $Silencioso 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    StrCpy $Silencioso 1
  ${EndIf}
  ${If} ${Silent}
    StrCpy $Silencioso 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CLOSEAPPLICATIONS" $R1
  ${IfNot} ${Errors}
    StrCpy $CerrarAplicaciones 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ACTUALIZACION=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "1"
    StrCpy $Actualizacion 1
  ${EndIf}
  ; /SUPPRESSMSGBOXES: every message box below has a silent default (/SD) and a silent run shows
  ; none. /NORESTART: this installer never restarts Windows and never leaves files for a restart.
  ${If} $Silencioso == 1
    SetSilent silent
  ${EndIf}
FunctionEnd

; A running kiosk is ended in order before a file is replaced. Asked for with /CLOSEAPPLICATIONS or,
; on the pages, after the person agrees; a silent run without the switch stops rather than replace
; the files of a running kiosk.
!macro TerminarKiosko un
Function ${un}TerminarKiosko
  InitPluginsDir
  File "/oname=$PLUGINSDIR\cerrar_kiosko.exe" "${CERRAR}"
  ${If} $CerrarAplicaciones != 1
  ${AndIf} ${FileExists} "$INSTDIR\*.exe"
    FindWindow $R0 "VORELL_RUNNER_WIN32_WINDOW"
    ${If} $R0 != 0
      ${If} ${Silent}
        SetErrorLevel 3
        Quit
      ${EndIf}
      ${IfNot} ${Cmd} `MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${PRODUCTO} está abierto. Se cerrará de forma ordenada, sin perder registros, para continuar." /SD IDCANCEL IDOK`
        SetErrorLevel 2
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ExecWait '"$PLUGINSDIR\cerrar_kiosko.exe"' $R0
  ${If} $R0 != 0
    MessageBox MB_OK|MB_ICONSTOP "No se pudo cerrar ${PRODUCTO}, que sigue abierto. No se cambió nada; intenta de nuevo." /SD IDOK
    StrCpy $R9 3
    Call ${un}NoSeInstalo
  ${EndIf}
FunctionEnd
!macroend

; Nothing was replaced ($R9: the exit code): the installed version goes on, whole. The kiosk reads
; which version did not install and, for an update, is opened again.
!macro NoSeInstalo un
Function ${un}NoSeInstalo
  !if "${un}" == ""
    ${If} ${FileExists} "$INSTDIR\programa\${PROGRAMA}"
    ${OrIf} ${FileExists} "$INSTDIR\${PROGRAMA}"
      WriteRegStr HKCU "${CLAVE_PRODUCTO}" "ActualizacionFallida" "${VERSION}"
    ${EndIf}
    ${If} $Actualizacion == 1
      Call ReabrirKiosko
    ${EndIf}
  !endif
  SetErrorLevel $R9
  Quit
FunctionEnd
!macroend
!insertmacro NoSeInstalo ""
!insertmacro NoSeInstalo "un."
!insertmacro TerminarKiosko ""
!insertmacro TerminarKiosko "un."

; A file that cannot be written whole (a full disk) ends the section at once, past the checks below:
; what was written of the new version goes, and the rest is as for any other failure.
Function .onInstFailed
  SetOutPath "$INSTDIR"  ; the working folder cannot be removed
  RMDir /r "${CARPETA_NUEVA}"
  StrCpy $R9 4
  Call NoSeInstalo
FunctionEnd

; As the sign-in entry opens it: the starter, or the program itself in the earlier layout.
Function ReabrirKiosko
  ${If} ${FileExists} "$INSTDIR\${INICIAR}"
    Exec '"$INSTDIR\${INICIAR}"'
  ${ElseIf} ${FileExists} "$INSTDIR\${PROGRAMA}"
    Exec '"$INSTDIR\${PROGRAMA}"'
  ${EndIf}
FunctionEnd

; ---- installation --------------------------------------------------------------------------------

Section "Programa" SeccionPrograma
  SectionIn RO
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${INICIAR}" "${INICIADOR}"
  ; An update cut short before is finished or undone, and a start watching a new version ends first.
  ExecWait '"$PLUGINSDIR\${INICIAR}" --preparar "$INSTDIR"' $R0
  ${If} $R0 != 0
    MessageBox MB_OK|MB_ICONSTOP "No se pudo preparar la carpeta $INSTDIR. No se cambió nada." /SD IDOK
    StrCpy $R9 4
    Call NoSeInstalo
  ${EndIf}
  Call TerminarKiosko

  ; The new version into a folder of its own; the installed one is not touched.
  ClearErrors
  SetOverwrite try
  !include "${ARCHIVOS}"
  ${If} ${Errors}
    SetOutPath "$INSTDIR"
    RMDir /r "${CARPETA_NUEVA}"
    MessageBox MB_OK|MB_ICONSTOP "No se pudieron copiar los archivos de ${PRODUCTO} en $INSTDIR. No se cambió nada." /SD IDOK
    StrCpy $R9 4
    Call NoSeInstalo
  ${EndIf}
  SetOutPath "$INSTDIR"
  ; Checked against its list of files, then put in place by renames, with the starter.
  ExecWait '"$PLUGINSDIR\${INICIAR}" --cambiar "$INSTDIR"' $R0
  ${If} $R0 != 0
    RMDir /r "${CARPETA_NUEVA}"
    MessageBox MB_OK|MB_ICONSTOP "No se pudo poner en su lugar la versión nueva de ${PRODUCTO}. No se cambió nada." /SD IDOK
    StrCpy $R9 4
    Call NoSeInstalo
  ${EndIf}
  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"

  ; The Start menu of this user.
  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\${PRODUCTO}.lnk" "$INSTDIR\${INICIAR}" "" "$INSTDIR\${INICIAR}" 0 SW_SHOWNORMAL "" "Kiosko de asistencia de ${EMPRESA}"

  ; Started at this user's sign-in.
  WriteRegStr HKCU "${CLAVE_INICIO}" "${PRODUCTO}" '"$INSTDIR\${INICIAR}"'

  ; Where it lives, for the next update, and its entry among this user's programs.
  WriteRegStr HKCU "${CLAVE_PRODUCTO}" "Carpeta" "$INSTDIR"
  WriteRegStr HKCU "${CLAVE_PRODUCTO}" "Version" "${VERSION}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayName" "${PRODUCTO}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "Publisher" "${EMPRESA}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayIcon" '"$INSTDIR\${INICIAR}",0'
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\${DESINSTALADOR}"'
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\${DESINSTALADOR}" /S'
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "EstimatedSize" "$R0"

  ; The program files of the earlier layout, directly in the folder, are no longer used.
  !include "${ARCHIVOS_BORRAR}"

  ; An update opens the kiosk again, as this user, with the environment it gave the installer; the
  ; starter watches the new version's first minute.
  ${If} $Actualizacion == 1
    Exec '"$INSTDIR\${INICIAR}"'
  ${EndIf}
SectionEnd

; ---- uninstallation ------------------------------------------------------------------------------

Function un.onInit
  StrCpy $Silencioso 0
  StrCpy $BorrarDatos 0
  ; Whoever uninstalls has asked to, and the kiosk's data stays unless asked for on the page.
  StrCpy $CerrarAplicaciones 1
  ${If} ${Silent}
    StrCpy $Silencioso 1
  ${EndIf}
FunctionEnd

Function un.PaginaDatos
  !insertmacro MUI_HEADER_TEXT "Datos del kiosko" "Decide si se borran también los datos de este equipo."
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateLabel} 0 0 100% 60u "Los datos del kiosko (la vinculación con tu empresa, los registros de entrada y salida que aún no se enviaron al servidor y la bitácora) se conservan si no marcas la casilla. Así, si vuelves a instalar ${PRODUCTO}, sigue vinculado y envía lo pendiente."
  Pop $R0
  ${NSD_CreateCheckbox} 0 66u 100% 12u "Borrar también los datos del kiosko de este equipo"
  Pop $CasillaDatos
  ${NSD_CreateLabel} 12u 82u 95% 40u "Atención: los registros que aún no se enviaron al servidor se perderán para siempre y el equipo quedará desvinculado."
  Pop $R0
  nsDialogs::Show
FunctionEnd

Function un.PaginaDatosSalir
  ${NSD_GetState} $CasillaDatos $R0
  ${If} $R0 == ${BST_CHECKED}
    ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Se borrarán los datos del kiosko, también los registros que aún no se enviaron al servidor. No se pueden recuperar.$\r$\n$\r$\n¿Borrarlos?" /SD IDNO IDYES`
      StrCpy $BorrarDatos 1
    ${Else}
      StrCpy $BorrarDatos 0
      Abort
    ${EndIf}
  ${Else}
    StrCpy $BorrarDatos 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.TerminarKiosko
  RMDir /r "$INSTDIR\programa"
  RMDir /r "$INSTDIR\programa.nuevo"
  RMDir /r "$INSTDIR\programa.anterior"
  RMDir /r "$INSTDIR\programa.descartado"
  ; Versions set aside under a numbered name while a file of the first one was held open.
  FindFirst $R0 $R1 "$INSTDIR\programa.descartado-*"
  ${DoWhile} $R1 != ""
    RMDir /r "$INSTDIR\$R1"
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
  Delete "$INSTDIR\${INICIAR}"
  Delete "$INSTDIR\${INICIAR}.nuevo"
  !include "${ARCHIVOS_BORRAR}"
  Delete "$INSTDIR\${DESINSTALADOR}"
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCTO}.lnk"
  DeleteRegValue HKCU "${CLAVE_INICIO}" "${PRODUCTO}"
  DeleteRegKey HKCU "${CLAVE_DESINSTALAR}"
  DeleteRegKey HKCU "${CLAVE_PRODUCTO}"
  DeleteRegKey /ifempty HKCU "Software\Tarvelo"

  ; Only asked for on the page: a silent uninstallation always keeps them.
  ${If} $BorrarDatos == 1
  ${AndIf} $Silencioso == 0
    RMDir /r "$LOCALAPPDATA\Tarvelo\Kiosko"
    RMDir "$LOCALAPPDATA\Tarvelo"
  ${EndIf}
SectionEnd
