#pragma once
// The terminal's pictures, drawn at run time: the banner along the top of the
// borderless screens, the start screen's picture, the picture columns beside
// the keys and the big picture of the main menu's host area.

#include <QWidget>

class QPainter;

enum class TerminalArt {
    Banner,         // top 960 twips of frmLogo, frmUserLogin and frmMain
    StartPicture,   // frmLogo's Picture2
    LoginColumn,    // frmUserLogin's Picture1
    KeyColumn,      // frmMain's Picture1 (the column of keys)
    HostPicture,    // frmMain's picMain (the host area of the panels)
};

// Paints `art` into `area` of a painter.
void PaintTerminalArt(QPainter &painter, const QRect &area, TerminalArt art);

// Height of the banner in pixels (960 twips).
int BannerHeight();

// A picture box whose picture is one of the terminal's pieces of art. Child
// controls placed on it are drawn over the picture.
class ArtPicture final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArtPicture)

public:
    ArtPicture(TerminalArt art, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TerminalArt m_art;
};
