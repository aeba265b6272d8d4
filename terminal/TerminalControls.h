#pragma once
// How the terminal makes its screens: borderless, out of the task bar,
// centred. Their controls come from ui/Controls.h.

class QWidget;

// Makes a top-level terminal screen borderless, kept out of the task bar,
// deleted when closed, sized from twips and centred on its screen.
void SetUpTerminalWindow(QWidget *window, int widthTwips, int heightTwips);
void CentreOnScreen(QWidget *window);
// Brings a terminal screen to the front with the keyboard focus.
void ActivateTerminalWindow(QWidget *window);
