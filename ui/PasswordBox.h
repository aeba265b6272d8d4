#pragma once
class QLineEdit;

// Makes `box` a password box that shows one "*" for every character, whatever
// the style's own password character is (most styles show dots). The style
// that does it is built over the application's style and owned by `box`;
// calling this again on the same box keeps the style it already has.
void MakeStarPasswordBox(QLineEdit *box);
