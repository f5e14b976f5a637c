#pragma once
// The problem-report upload as the error report and the start-up offer call it.

#include <QList>
#include <QPair>
#include <QString>

namespace ReportUpload {

using FormFields = QList<QPair<QString, QString>>;

// Packs and posts a problem report with these form fields (and screenshots when asked).
// True only when the report was accepted. This build has no upload yet: it logs that and
// reports failure, never a success it did not have.
bool PostInformationToServer(const FormFields& fields, bool withScreenshots);

}  // namespace ReportUpload
