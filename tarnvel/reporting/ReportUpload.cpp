/*
 * Logs the report's origin and the screenshot choice, then returns false whatever the fields hold.
 */
#include "reporting/ReportUpload.h"

#include "base/Log.h"

namespace ReportUpload {

bool PostInformationToServer(const FormFields& fields, bool withScreenshots) {
    QString from;
    // The last whereFrom field wins; without one the origin stays empty.
    for (const auto& f : fields)
        if (f.first == QLatin1String("whereFrom")) from = f.second;
    Log::Warning(QStringLiteral("Problem report (%1%2) not sent: this build has no report upload")
                     .arg(from, withScreenshots ? QStringLiteral(", with screenshots") : QString()));
    return false;
}

}  // namespace ReportUpload
