#pragma once
class QWidget;

// Lets the user move a borderless window by dragging its own surface (where no
// child control lies). The mouse is grabbed during the drag, so a release
// outside the window still ends it.
void EnableDragToMove(QWidget *window);
