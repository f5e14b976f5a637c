/*
 * Forwards a title-bar press to beginMoveDrag and catches its std::exception failures, which
 * IsBeginMoveDragFailure sorts into Information or Error log entries, so neither kind reaches the
 * caller.
 */
#include "controls/TitleBarDrag.h"

#include "controls/DialogFrame.h"
#include "base/CommonFuns.h"
#include "base/Log.h"

namespace tv {

void titleBarPressed(QWidget* window, QMouseEvent* event) {
    try {
        beginMoveDrag(window, event, true);
    } catch (const std::exception& ex) {
        if (commonFuns::IsBeginMoveDragFailure(ex))
            Log::Information(QStringLiteral("BeginMoveDrag failed and ignored: %1").arg(QString::fromUtf8(ex.what())));
        else
            Log::Error(QStringLiteral("Unhandled exception during BeginMoveDrag"), ex);
    }
}

}  // namespace tv
