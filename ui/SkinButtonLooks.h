#pragma once
// The drawn looks of SkinButton: colour arithmetic, pixel-exact drawing
// primitives and the backgrounds of the eleven styles (style 6 is drawn by the
// widget through QStyle). Everything here works on plain RGB images, without
// antialiasing, so that a look can be checked pixel by pixel.

#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QRgb>
#include <QSize>

namespace SkinLooks {

// Adds k to each channel, clamped to 0…255.
QRgb ShadeColor(QRgb colour, int k);
// Maps each channel v from 0…255 onto k…255: k + ((255 − k) × v) div 255.
QRgb LightenColor(QRgb colour, int k);
// Channel-wise mean, rounded to nearest, ties to even.
QRgb AverageColor(QRgb a, QRgb b);

// One-pixel primitives on an RGB image; pixels outside the image are dropped.
class Surface final
{
public:
    explicit Surface(QImage &image);

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    QRgb pixel(int x, int y) const;
    void setPixel(int x, int y, QRgb colour);
    // Every pixel of the line from (x1, y1) to (x2, y2) except (x2, y2).
    void line(int x1, int y1, int x2, int y2, QRgb colour);
    // Inclusive rectangle.
    void fill(int x1, int y1, int x2, int y2, QRgb colour);
    // Outline of the inclusive rectangle.
    void outline(int x1, int y1, int x2, int y2, QRgb colour);
    // Rows y0 … y0 + n, each from column x1 to x2 − 1, from colour a (row y0)
    // to colour b (row y0 + n).
    void verticalGradient(QRgb a, QRgb b, int x1, int x2, int y0, int n);
    // Pixels (first … last, y), from colour a (first) to colour b (last).
    void horizontalGradient(QRgb a, QRgb b, int first, int last, int y);

private:
    QImage &m_image;
};

// The system colours a look may use, resolved to RGB.
struct SystemColours {
    QRgb face = qRgb(240, 240, 240);        // button face
    QRgb highlight = qRgb(0, 120, 215);     // selection highlight
    QRgb light = qRgb(255, 255, 255);       // raised edge, outer light
    QRgb midlight = qRgb(227, 227, 227);    // raised edge, inner light
    QRgb shadow = qRgb(160, 160, 160);      // edge shadow
    QRgb darkShadow = qRgb(105, 105, 105);  // outer edge shadow
    QRgb window = qRgb(255, 255, 255);      // window background
    QRgb buttonText = qRgb(0, 0, 0);
    QRgb greyText = qRgb(128, 128, 128);
};
SystemColours SystemColoursFrom(const QPalette &palette);

struct LookInput {
    int style = 9;
    int state = 1;               // 1 normal, 2 hover, 3 pressed, 4 disabled
    bool useCustomColors = false;
    QRgb backColor = 0;          // used with custom colours
    QRgb highlightColor = 0;     // used with custom colours
    bool hasFocus = false;
    bool showFocus = false;
    SystemColours system;
};

// Draws the background of input.style over the whole image (which the caller
// cleared). Style 6 and unknown styles leave the image as it is.
void DrawBackground(QImage &image, const LookInput &input);

// Style 9's working colour C of the state.
QRgb Style9WorkingColour(const LookInput &input);

// The shape outside which the button shows its parent.
QRegion WindowRegion(int style, QSize size);

// Distance of an aligned icon from the edge.
int IconMargin(int style);

} // namespace SkinLooks
