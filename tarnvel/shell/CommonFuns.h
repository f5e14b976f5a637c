#pragma once
// Shared helper functions used across the program.

#include <QString>

class commonFuns {
public:
    // The per-user base folder for the program's data ($XDG_CONFIG_HOME, else ~/.config), created if missing.
    static QString GetRealRoamingPath();
    // The program's data folder: GetRealRoamingPath() + "/Tarnvel".
    static QString DataFolder();
    // The product version text.
    static QString getPVer();
};
