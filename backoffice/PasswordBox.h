#pragma once
class QLineEdit;

// Makes `box` a password box that shows one "*" for every character, as the
// back office's password boxes always have (the platform's style would show
// dots).
void MakeStarPasswordBox(QLineEdit *box);
