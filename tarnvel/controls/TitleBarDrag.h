#pragma once
// The title-bar press of a dialog: starts moving the window, and absorbs a refused start
// (logged at Information) so that the window simply stays where it was.

class QMouseEvent;
class QWidget;

namespace tv {

void titleBarPressed(QWidget* window, QMouseEvent* event);

}  // namespace tv
