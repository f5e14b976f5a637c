// Written by the program into config.js: the address and port chosen in the Remote Control
// window, read by the office add-ins on this machine. The page connects to the server it was
// loaded from and falls back on these only when it was not loaded over HTTP.
var netIP = '##netIP##';
var netPort = '##netPort##';
var modeCtrl = 1;
var nowFileID = "";
var intnum = -1;
