// Written by the program into config.js: the server's address and port for the WebSocket.
var netIP = '##netIP##';
var netPort = '##netPort##';
var modeCtrl = 1;
var nowFileID = "";
var intnum = -1;
