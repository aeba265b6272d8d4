/*
 * Turns a plain widget into a terminal screen; the flags and the fixed size are set first, because
 * the centring works from the width and height the window has at that moment.
 */
#include "terminal/TerminalControls.h"

#include "ui/Twips.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

void SetUpTerminalWindow(QWidget *window, int widthTwips, int heightTwips)
{
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setFixedSize(TwipsSize(widthTwips, heightTwips));
    CentreOnScreen(window);
}

void CentreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the window keeps its position.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
}

void ActivateTerminalWindow(QWidget *window)
{
    // Activation brings the window to the front as well.
    window->activateWindow();
}
