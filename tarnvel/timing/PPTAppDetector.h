#pragma once
// The presentation programs the timer knows: which are installed and where the chosen
// one lives. Only what the timing engine needs so far is here.

#include <QString>
#include <QStringList>

class PPTAppDetector {
public:
    PPTAppDetector() = delete;
    // The program path for a choice of the setting PPTAppSel. Only Windows keeps such
    // paths (in its registry); everywhere else, and for "System-defined default", empty.
    static QString GetAppPath(const QString& choice);
    // The choices for PPTAppSel: "System-defined default", then each installed program the
    // system can name. Only Windows and macOS name programs; elsewhere the default alone.
    static QStringList GetAvailablePPTApps();
};
