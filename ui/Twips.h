#pragma once
// Layouts are given in twips: 15 twips are one pixel at 96 dpi. Conversions
// round to the nearest pixel, halves to even.

#include <QRect>
#include <QSize>

class QWidget;

int TwipsToPixels(double twips);
double PixelsToTwips(int pixels);
QRect TwipsRect(int x, int y, int width, int height);
QSize TwipsSize(int width, int height);
// Places `widget` within its parent at the given twips.
void PlaceTwips(QWidget *widget, int x, int y, int width, int height);
void MoveTwips(QWidget *widget, int x, int y);
// Round to nearest, ties to even.
int RoundHalfEven(double value);
