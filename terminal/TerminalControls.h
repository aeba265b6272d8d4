#pragma once
// How the terminal's windows make their windows and controls: borderless
// screens out of the task bar, centred; the controls with the fonts and
// settings every terminal window gives them.

#include <QString>

class QFont;
class QLabel;
class QLineEdit;
class QWidget;
class SkinButton;
class UsrText;

// Makes a top-level terminal screen borderless, kept out of the task bar,
// deleted when closed, sized from twips and centred on its screen.
void SetUpTerminalWindow(QWidget *window, int widthTwips, int heightTwips);
void CentreOnScreen(QWidget *window);
// Brings a terminal screen to the front with the keyboard focus.
void ActivateTerminalWindow(QWidget *window);

// A skinned button as the windows use it: `style` (9, or 4 for the quick
// amounts), "Verdana" 8.25 points, icon at the left, no tooltip; placed at
// the twips given.
SkinButton *NewSkinButton(QWidget *parent, const QString &objectName, const QString &caption, int x, int y,
                          int width, int height, int style = 9);

// A label with a transparent background (font "宋体" 9 points unless given).
QLabel *NewLabel(QWidget *parent, const QString &objectName, const QString &text, int x, int y, int width,
                 int height);
QLabel *NewLabel(QWidget *parent, const QString &objectName, const QString &text, const QFont &font, int x, int y,
                 int width, int height);

// An input box: empty, "宋体" 9 points, the number filter, appearance and
// alignment as given, required (Tag "1") when `required`.
UsrText *NewInputBox(QWidget *parent, const QString &objectName, bool isNumber, int appearance, int alignment,
                     bool required, int x, int y, int width, int height);

// A plain text box that shows one "*" per character, whatever the style's own
// password character is; required (Tag "1") when `required`.
QLineEdit *NewPasswordBox(QWidget *parent, const QString &objectName, bool required, int x, int y, int width,
                          int height);
