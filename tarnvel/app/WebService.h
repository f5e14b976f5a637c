#pragma once
// Starts the built-in web server at start-up.

class WebService {
public:
    // Prepares the web root, starts the server without waiting and lists the local addresses.
    static void StartWebService();
};
