@set DIDEROZ_MESSAGES=boxes
@"%~dp0dideroz.exe" %1 /u
