/*
 * Converts between twips and whole pixels and applies the result to rectangles, sizes and widgets.
 */
#include "ui/Twips.h"

#include <QWidget>

#include <cmath>

int RoundHalfEven(double value)
{
    // floor() leaves a fraction from 0 up to 1 for negatives too: 1.5 and 2.5 both give 2, and
    // -0.5 gives 0.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    double result = floor;
    if (fraction > 0.5)
        result = floor + 1.0;
    else if (fraction == 0.5)
        result = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    return static_cast<int>(result);
}

int TwipsToPixels(double twips)
{
    return RoundHalfEven(twips / 15.0);
}

double PixelsToTwips(int pixels)
{
    return pixels * 15.0;
}

QRect TwipsRect(int x, int y, int width, int height)
{
    // Position and size are rounded separately: x 22 and width 22 give 1 and 1, though 44 twips
    // make 3 pixels.
    return QRect(TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(width), TwipsToPixels(height));
}

QSize TwipsSize(int width, int height)
{
    return QSize(TwipsToPixels(width), TwipsToPixels(height));
}

void PlaceTwips(QWidget *widget, int x, int y, int width, int height)
{
    if (widget)
        widget->setGeometry(TwipsRect(x, y, width, height));
}

void MoveTwips(QWidget *widget, int x, int y)
{
    if (widget)
        widget->move(TwipsToPixels(x), TwipsToPixels(y));
}
