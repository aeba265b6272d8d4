#pragma once
// Where windows stand: kept above the others, a back-office child at the top
// left of the work area.

class QWidget;

inline constexpr int kTopmostOn = -1;
inline constexpr int kTopmostOff = -2;

// -1 keeps `window` above all normal windows, -2 takes that away; other flags
// do nothing. Neither moves nor resizes it.
void SetTopmost(QWidget *window, int flag);

// Moves a back-office child window (the widget inside a QMdiSubWindow, or the
// sub-window itself) to (0, 0) of the QMdiArea's client area with its size,
// then AppendTitleToCaptions().
void FitChildToFrame(QWidget *child);
