@echo off
rem Taratura per FRIM, con un doppio clic: misura questo computer e scrive
rem frim.cpu nella cartella di questo file, quella di FRIM.
setlocal
rem Il titolo della finestra, che kruv.exe cambia durante la misura: dopo
rem kruv.exe torna questo, comunque kruv.exe sia finito (anche se chiuso da
rem Gestione attivita', che non lascia a kruv.exe il tempo di rimetterlo).
set "titolo=KRUV - taratura per FRIM"
title %titolo%
rem Il codice d'uscita e' quello di kruv.exe: 0 se frim.cpu e' scritto.
set stato=1
rem La cartella di questo file, con la barra finale anche alla radice di
rem un disco (E:\). Sempre tra virgolette, e scritta con una variabile di
rem for, perche' "&", "^", "%", "!" e le parentesi del nome non diventino
rem comandi.
set "cartella=%~dp0"
rem pushd entra anche in una cartella di rete, dandole una lettera; se non
rem ci riesce, questo file non e' nella cartella in cui si e' rimasti.
pushd "%cartella%" 2>nul
if not exist "%~nx0" goto senza_cartella
if not exist "kruv.exe" goto senza_kruv
rem La copia di frim.cpu che Windows tiene per un vecchio programma come
rem FRIM, se c'e': e' quella che FRIM legge.
set "copia=%LOCALAPPDATA%\VirtualStore%cartella:~2%frim.cpu"
rem Una cartella col nome dello zip (kruv-1.2-windows-x86) e' quella che
rem "Estrai tutto..." propone: non e' quella di FRIM.
set zip=
for %%d in ("%cartella:~0,-1%") do set "nome=%%~nxd"
if /i "%nome:~0,5%"=="kruv-" if not "%nome:-windows-=%"=="%nome%" set zip=1

echo Taratura per FRIM: KRUV misura quanto e' veloce questo computer nei
echo sedici casi di FRIM. Ci vogliono circa 8 minuti: nel frattempo non
echo usare il computer, o la misura risultera' piu' bassa del reale. Il
echo titolo della finestra dice a che punto e'. Per interrompere premi
echo Ctrl-C; se Windows chiede "Terminare il processo batch (S/N)?",
echo rispondi N per leggere come e' finita: se la tabella non era ancora
echo scritta, frim.cpu rimane com'era con qualunque risposta.
echo.
if not defined zip goto misura
for %%d in ("%cartella:~0,-1%") do echo Attenzione: la cartella %%~nxd e' quella che Windows
echo crea per lo zip, e FRIM non legge frim.cpu da qui. Chiudi questa finestra,
echo estrai i file dello zip nella cartella di FRIM (clic destro sullo zip,
echo "Estrai tutto..." e, come destinazione, la cartella di FRIM) e fai
echo doppio clic su KRUV-TARATURA.CMD li'. Se lasci andare avanti la misura,
echo la tabella restera' in questa cartella.
echo.
:misura
kruv.exe FRIM
set stato=%errorlevel%
title %titolo%
echo.
rem Solo 0 e' un successo; Ctrl-C da' -1073741510 (STATUS_CONTROL_C_EXIT),
rem un arresto un altro codice negativo o grande. Un kruv.exe che non parte
rem da' 9009 (nessun programma), 193 o 216 (un programma di un altro tipo:
rem a 64 bit su Windows a 32 bit), -1073741515 o -1073741701 (una parte di
rem Windows che manca o non va).
if "%stato%"=="0" goto fatto
if "%stato%"=="2" goto copia_non_scritta
if "%stato%"=="-1073741510" goto interrotta
for %%c in (9009 193 216 -1073741515 -1073741701) do if "%stato%"=="%%c" goto non_parte
if not "%stato%"=="1" goto fermato

echo La taratura non ha scritto frim.cpu: la tabella di prima, se c'era,
echo e' rimasta com'era.
if not exist "frim.cpu" goto prova_copia
set attributi=
for %%f in ("frim.cpu") do set attributi=%%~af
if "%attributi:~1,1%"=="r" goto sola_lettura
:prova_copia
if not exist "%copia%" goto prova_cartella
set attributi=
for %%f in ("%copia%") do set attributi=%%~af
if "%attributi:~0,1%"=="d" goto copia_cartella
if "%attributi:~1,1%"=="r" goto copia_sola_lettura
:prova_cartella
copy nul "kruv-prova.tmp" >nul 2>nul
if not exist "kruv-prova.tmp" goto cartella_protetta
del "kruv-prova.tmp" 2>nul
rem Il perche' lo dice kruv.exe (disco pieno, frim.cpu tenuto da un altro
rem programma, ...): cmd non sa provarlo senza scriverci. Chiuso da
rem Gestione attivita', kruv.exe esce con 1 senza una parola.
echo Il perche' e' nel messaggio di kruv.exe qui sopra: per esempio il disco
echo e' pieno (libera spazio) o frim.cpu e' aperto in un altro programma.
echo Se frim.cpu e' ancora aperto in un altro programma, chiudi FRIM e fai
echo di nuovo doppio clic su KRUV-TARATURA.CMD.
echo Se qui sopra non c'e' un messaggio di kruv.exe, e' stato chiuso prima
echo della fine (per esempio da Gestione attivita'): fai di nuovo doppio clic
echo su KRUV-TARATURA.CMD.
goto fine

:fatto
if defined zip goto fatto_nello_zip
if not exist "%copia%" goto fatto_qui
for %%f in ("%copia%") do echo Fatto: la tabella e' nel file che legge FRIM, %%~f
for %%f in ("%cartella%frim.cpu") do echo e anche nel file %%~f
goto fine
:fatto_qui
for %%f in ("%cartella%frim.cpu") do echo Fatto: la tabella e' nel file %%~f
goto fine

:fatto_nello_zip
for %%f in ("%cartella%frim.cpu") do echo La tabella e' nel file %%~f,
echo ma FRIM non la legge da questa cartella, che e' quella dello zip: copia
echo frim.cpu nella cartella di FRIM, o estrai li' i file dello zip e fai di
echo nuovo doppio clic su KRUV-TARATURA.CMD.
goto fine

:copia_non_scritta
echo La tabella nuova e' in frim.cpu, ma FRIM legge la copia che Windows
echo tiene per lui (il suo percorso e' qui sopra), e quella ha ancora la
echo tabella di prima. Se FRIM e' aperto, chiudilo e fai di nuovo doppio clic
echo su KRUV-TARATURA.CMD. Altrimenti cancella quella copia: senza di lei
echo FRIM legge il frim.cpu di questa cartella, con la tabella nuova.
goto fine

:interrotta
echo La taratura e' stata interrotta (Ctrl-C): frim.cpu e' rimasto com'era.
goto fine

:non_parte
echo kruv.exe non e' partito (codice %stato%): frim.cpu non e' cambiato.
echo Controlla che kruv.exe sia quello dello zip di KRUV, estratto con gli
echo altri file: un file rovinato dallo scaricamento, o messo in quarantena
echo dall'antivirus, non parte. KRUV funziona su Windows 7 o piu' recente,
echo a 32 o a 64 bit.
goto fine

:fermato
echo kruv.exe si e' fermato prima della fine (codice %stato%): frim.cpu non
echo e' cambiato. Riprova con un doppio clic su KRUV-TARATURA.CMD.
goto fine

:sola_lettura
echo frim.cpu e' di sola lettura: fai clic destro su frim.cpu, scegli
echo Proprieta', togli la spunta a "Sola lettura", premi OK e fai di nuovo
echo doppio clic su KRUV-TARATURA.CMD.
goto fine

:copia_sola_lettura
echo FRIM legge la copia di frim.cpu che Windows tiene per lui, ed e' di sola
echo lettura:
for %%f in ("%copia%") do echo %%~f
echo Cancellala (senza di lei FRIM legge il frim.cpu di questa cartella),
echo o togli la spunta a "Sola lettura" nelle sue Proprieta', e fai di nuovo
echo doppio clic su KRUV-TARATURA.CMD.
goto fine

:copia_cartella
echo Al posto della copia di frim.cpu che FRIM legge c'e' una cartella:
for %%f in ("%copia%") do echo %%~f
echo Spostala o cancellala (senza copia FRIM legge il frim.cpu di questa
echo cartella) e fai di nuovo doppio clic su KRUV-TARATURA.CMD.
goto fine

:cartella_protetta
echo In questa cartella puo' scrivere solo un amministratore, come in Programmi:
echo fai clic destro su KRUV-TARATURA.CMD e scegli "Esegui come amministratore".
goto fine

:senza_kruv
echo Accanto a KRUV-TARATURA.CMD manca kruv.exe. Estrai tutti i file dello
echo zip nella cartella di FRIM (clic destro sullo zip, "Estrai tutto..."),
echo poi fai doppio clic su KRUV-TARATURA.CMD nella cartella di FRIM.
goto fine

:senza_cartella
echo Non riesco ad aprire la cartella di KRUV-TARATURA.CMD. Copia i file
echo dello zip nella cartella di FRIM, sul disco del computer, e riprova da li'.
goto attesa

:fine
popd
:attesa
echo.
pause
exit /b %stato%
