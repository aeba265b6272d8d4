#include "terminal/TerminalControls.h"

#include "ui/Fonts.h"
#include "ui/PasswordBox.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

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

SkinButton *NewSkinButton(QWidget *parent, const QString &objectName, const QString &caption, int x, int y,
                          int width, int height, int style)
{
    auto *button = new SkinButton(caption, parent);
    button->setObjectName(objectName);
    button->setStyle(style);
    button->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    button->setIconAlign(1);
    button->setNonThemeStyle(0);
    button->setToolTipType(0);
    PlaceTwips(button, x, y, width, height);
    return button;
}

QLabel *NewLabel(QWidget *parent, const QString &objectName, const QString &text, int x, int y, int width, int height)
{
    return NewLabel(parent, objectName, text, SongFont(9), x, y, width, height);
}

QLabel *NewLabel(QWidget *parent, const QString &objectName, const QString &text, const QFont &font, int x, int y,
                 int width, int height)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    PlaceTwips(label, x, y, width, height);
    return label;
}

UsrText *NewInputBox(QWidget *parent, const QString &objectName, bool isNumber, int appearance, int alignment,
                     bool required, int x, int y, int width, int height)
{
    auto *box = new UsrText(parent);
    box->setObjectName(objectName);
    box->setText(QString());
    box->setFont(SongFont(9));
    box->setIsNumber(isNumber);
    box->setAppearance(appearance);
    box->setAlignment(alignment);
    if (required)
        box->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(box, x, y, width, height);
    return box;
}

QLineEdit *NewPasswordBox(QWidget *parent, const QString &objectName, bool required, int x, int y, int width,
                          int height)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setFont(SongFont(9));
    MakeStarPasswordBox(box);
    if (required)
        box->setProperty("Tag", QStringLiteral("1"));
    PlaceTwips(box, x, y, width, height);
    return box;
}
