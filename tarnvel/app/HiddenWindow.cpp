/*
 * Zero opacity and a far-off position both keep the one-pixel window unseen while it is briefly
 * shown.
 */
#include "app/HiddenWindow.h"

#include <QTimer>

HiddenWindow::HiddenWindow() : QWidget(nullptr) {
    setObjectName(QStringLiteral("HiddenWindow"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setWindowOpacity(0.0);
    setFixedSize(1, 1);
    move(-32000, -32000);
}

void HiddenWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_shown = true;
    // Queued, so the hide runs after this show event returns.
    QTimer::singleShot(0, this, &QWidget::hide);
}
