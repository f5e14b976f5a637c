#pragma once
// The presentation programs the timer knows: which are installed and where the chosen
// one lives. Only what the timing engine needs so far is here.

#include <QString>

class PPTAppDetector {
public:
    PPTAppDetector() = delete;
    // The program path for a choice of the setting PPTAppSel. Only Windows keeps such
    // paths (in its registry); everywhere else, and for "System-defined default", empty.
    static QString GetAppPath(const QString& choice);
};
