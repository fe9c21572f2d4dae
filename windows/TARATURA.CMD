@echo off
rem Taratura per FRIM: misura questo computer e scrive frim.cpu in questa
rem cartella, quella di FRIM, dove vanno copiati kruv.exe e KRUV.DOC.
cd /d "%~dp0"
kruv.exe FRIM
echo.
pause
