// ActiveX objects that give a script the run of the machine. Droppers create them by name, so the
// name shows up as a string literal: ActiveXObject("WScript.Shell") runs programs, and
// "Scripting.FileSystemObject" reads and writes files.
rule ActiveXShell
{
  meta:
    description = "WScript.Shell or Shell.Application: runs programs"
    category = 302
  strings:
    $wscript = "WScript.Shell" nocase
    $shellapp = "Shell.Application" nocase
  condition:
    $wscript or $shellapp
}

rule ActiveXFileSystem
{
  meta:
    description = "Scripting.FileSystemObject: file access from a script"
    category = 302
  strings:
    $fso = "Scripting.FileSystemObject" nocase
  condition:
    $fso
}

// An ADODB.Stream that saves to a file is how a downloaded payload is written to disk. The stream
// alone is common in legitimate intranet code, so both names must come in the same literal, as they
// do in the script text a dropper builds and evaluates.
rule ActiveXStreamDropper
{
  meta:
    description = "ADODB.Stream together with SaveToFile"
    category = 302
  strings:
    $stream = "ADODB.Stream" nocase
    $save = "SaveToFile" nocase
  condition:
    $stream and $save
}
