#pragma once
// The controls as every window of the program makes them, each put in the
// place its window's layout table gives (Layout.h): the skinned push button,
// the label, the input box, the password box, and the mark of a required input.

#include "ui/Fonts.h"
#include "ui/Layout.h"

#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;
class SkinButton;
class UsrText;

// Marks `input` as required: its "Tag" is "1", which CheckRequiredFields looks for.
void MarkRequired(QWidget *input);

// A skinned button: `style` (9; 4 for the withdrawal amounts), "Verdana" 8.25
// points, an icon would stand at the left, no tooltip.
SkinButton *NewSkinButton(QWidget *parent, const ControlPlace &place, const QString &caption, int style = 9);

// A label with a transparent background, font "宋体" 9 points unless given.
QLabel *NewLabel(QWidget *parent, const ControlPlace &place, const QString &text, const QFont &font = SongFont(9));

// How an input box is set: the digits-only filter, required or not, its
// appearance (1 sunken, 0 flat) and alignment (0 left, 1 right).
struct InputBoxOptions {
    bool isNumber = false;
    bool required = false;
    int appearance = 1;
    int alignment = 0;
};

// An input box: empty, "宋体" 9 points, set as `options` say.
UsrText *NewInputBox(QWidget *parent, const ControlPlace &place, const InputBoxOptions &options = {});

// A plain text box that shows one "*" for every character (whatever the style's
// own password character is), "宋体" 9 points; required when `required`.
QLineEdit *NewPasswordBox(QWidget *parent, const ControlPlace &place, bool required);
