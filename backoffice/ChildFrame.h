#pragma once
// Small helpers for the back office's child windows: the widget a window is
// hosted in (its QMdiSubWindow inside the main window, or itself when shown
// alone), its outer size in twips, and closing it together with its frame.

#include <QSize>

class QWidget;

// The QMdiSubWindow that hosts `child`, or `child` itself.
QWidget *HostFrame(QWidget *child);
// Outer size of the window (frame and caption included when it is hosted), in twips.
QSize OuterSizeTwips(QWidget *child);
// Closes the window; a hosted window closes its frame with it.
void CloseChildWindow(QWidget *child);
// Dialog-like child windows: a caption with a close box only, no minimise and
// maximise boxes (set before the window is hosted).
void UseDialogFrame(QWidget *child);
// Keeps a hosted dialog-like window at its present size (a fixed border).
void FixFrameSize(QWidget *child);

class QTableView;
// Widens the grid's columns to their contents, judged by the first rows only
// (a grid of a hundred thousand rows stays quick); no column wider than `maxWidth`.
void FitColumnsToContents(QTableView *grid, int maxWidth = 320);
