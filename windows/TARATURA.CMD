@echo off
rem Taratura per FRIM, con un doppio clic: misura questo computer e scrive
rem frim.cpu nella cartella di questo file, quella di FRIM.
setlocal
rem Il codice d'uscita e' quello di kruv.exe: 0 se frim.cpu e' scritto.
set stato=1
rem pushd entra anche in una cartella di rete, dandole una lettera; se non
rem ci riesce, questo file non e' nella cartella in cui si e' rimasti.
pushd "%~dp0" 2>nul
if not exist "%~nx0" goto senza_cartella
if not exist "kruv.exe" goto senza_kruv

echo Taratura per FRIM: KRUV misura quanto e' veloce questo computer nei
echo sedici casi di FRIM. Ci vogliono circa 8 minuti: nel frattempo non
echo usare il computer, o la misura verra' piu' bassa del vero.
echo.
kruv.exe FRIM
if errorlevel 1 goto non_scritto
set stato=0
echo.
echo Fatto: la tabella e' nel file %CD%\frim.cpu
goto fine

:non_scritto
echo.
echo La taratura non ha scritto frim.cpu: la tabella di prima, se c'era,
echo e' rimasta com'era.
(type nul > "kruv-prova.tmp") 2>nul
if not exist "kruv-prova.tmp" goto cartella_protetta
del "kruv-prova.tmp"
echo Se frim.cpu e' aperto in FRIM o in un altro programma, chiudilo e fai
echo di nuovo doppio clic su TARATURA.CMD.
goto fine

:cartella_protetta
echo In questa cartella si scrive solo da amministratore, come in Programmi:
echo fai clic destro su TARATURA.CMD e scegli "Esegui come amministratore".
goto fine

:senza_kruv
echo Accanto a TARATURA.CMD manca kruv.exe. Estrai tutti i file dello zip
echo nella cartella di FRIM (clic destro sullo zip, "Estrai tutto..."), poi
echo fai doppio clic su TARATURA.CMD nella cartella di FRIM.
goto fine

:senza_cartella
echo Non riesco a entrare nella cartella di TARATURA.CMD. Copia i file dello
echo zip nella cartella di FRIM, sul disco del computer, e riprova da li'.
goto attesa

:fine
popd
:attesa
echo.
pause
exit /b %stato%
