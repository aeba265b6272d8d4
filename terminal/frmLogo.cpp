#include "terminal/frmLogo.h"

#include "data/Platform.h"
#include "data/session/clsCurrentDb.h"
#include "terminal/TerminalArt.h"
#include "terminal/TerminalControls.h"
#include "terminal/frmUserLogin.h"
#include "ui/Controls.h"
#include "ui/DragMove.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kWelcomeRed(194, 30, 29);

// The colour goes into the label's own palette, so other labels on the same parent keep theirs.
QLabel *makeRedLabel(QWidget *parent, const ControlPlace &place, const QString &text, const QFont &font)
{
    QLabel *label = NewLabel(parent, place, text, font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, kWelcomeRed);
    label->setPalette(colours);
    return label;
}

} // namespace

const LayoutTable &frmLogo::Layout()
{
    static const LayoutTable table{
        {"Text1", -1, 5880, 1080, 135, 180},
        {"Picture2", -1, 0, 960, 8610, 5250},
        {"Label1", -1, 0, 480, 8610, 480},   // in Picture2, as are the next three
        {"Label2", -1, 3240, 1200, 2280, 540},
        {"cmdCarID", -1, 3270, 2160, 2055, 495},
        {"cmdManage", -1, 3270, 2940, 2055, 495},
        {"Label4", -1, 8400, 0, 195, 285},
    };
    return table;
}

frmLogo::frmLogo(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("插卡"));
    setFont(SongFont(9));
    SetUpTerminalWindow(this, 8595, 6210);

    const LayoutTable &at = Layout();
    // Text1 only catches Esc; it lies under the picture and is not seen.
    m_Text1 = new QLineEdit(this);
    m_Text1->setFrame(false);
    Place(m_Text1, at("Text1"));
    m_Text1->installEventFilter(this);

    // Created after m_Text1 and therefore stacked above it; its row starts at y = 960 and so
    // covers the one at y = 1080.
    m_Picture2 = new ArtPicture(TerminalArt::StartPicture, this);
    Place(m_Picture2, at("Picture2"));

    // Children of the picture are placed from its corner, not the window's: Label1 at y = 480
    // appears 960 + 480 = 1440 twips down the window.
    QLabel *welcome =
        makeRedLabel(m_Picture2, at("Label1"), QStringLiteral("欢迎使用ATM自动存款机演示程序"), SongFont(12, true));
    welcome->setAlignment(Qt::AlignCenter);
    makeRedLabel(m_Picture2, at("Label2"), QStringLiteral("  请插卡"), KaiFont(15.75, true));

    SkinButton *card = NewSkinButton(m_Picture2, at("cmdCarID"), QStringLiteral("插入磁卡"));
    SkinButton *manage = NewSkinButton(m_Picture2, at("cmdManage"), QStringLiteral("管理登录"));
    connect(card, &SkinButton::Click, this, [this] { choose(InsertCard); });
    connect(manage, &SkinButton::Click, this, [this] { choose(OperatorLogin); });

    m_Label4 = new QLabel(QStringLiteral("X"), this);
    m_Label4->setFont(MakeFont(QStringLiteral("Verdana"), 10, true));
    m_Label4->setAlignment(Qt::AlignCenter);
    QPalette white = m_Label4->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_Label4->setPalette(white);
    m_Label4->setCursor(Qt::PointingHandCursor);
    Place(m_Label4, at("Label4"));
    // A QLabel has no click signal, so its mouse releases are caught in eventFilter.
    m_Label4->installEventFilter(this);

    EnableDragToMove(this);
}

frmLogo::~frmLogo() = default;

void frmLogo::choose(Choice choice)
{
    // Must come before close(), which runs closeEvent at once: with the choice still unset the
    // close would be ignored.
    m_choice = choice;
    close();
}

void frmLogo::focusCatcher()
{
    m_Text1->setFocus(Qt::OtherFocusReason);
}

// The focus is set after the window is activated, so that key presses reach m_Text1 from the
// start.
void frmLogo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ActivateTerminalWindow(this);
    focusCatcher();
}

void frmLogo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    focusCatcher();
}

bool frmLogo::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses go to the widget with the focus, so this branch depends on focusCatcher having
    // put it on m_Text1.
    if (watched == m_Text1 && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // At once: the database is not released first.
            Platform::EndProgram(0);
            return true;
        }
    } else if (watched == m_Label4 && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The label keeps receiving the mouse after a press on it, so a press that is dragged off
        // and released outside its rectangle arrives here too and is not taken as a click.
        if (mouse->button() == Qt::LeftButton && m_Label4->rect().contains(mouse->position().toPoint())) {
            RunGuarded([] {
                CloseDatabase();
                Platform::EndProgram(0);
            });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    PaintTerminalArt(painter, QRect(0, 0, width(), BannerHeight()), TerminalArt::Banner);
}

void frmLogo::closeEvent(QCloseEvent *event)
{
    // The start screen leaves only by a choice (or by ending the program):
    // closing it otherwise would leave a program without any window.
    if (m_choice == NoChoice) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // The lambda works on a copy of the choice and so needs nothing from this window, which is on
    // its way to deletion.
    const int choice = m_choice;
    RunGuarded([choice] {
        if (choice == InsertCard) {
            auto *login = new frmUserLogin;
            login->show();
        } else if (choice == OperatorLogin) {
            ShowOperatorLogin();
        }
    });
}

// The window has no parent to own it; it is freed by the delete-on-close attribute set in its
// constructor.
void ShowNewStartScreen()
{
    auto *logo = new frmLogo;
    logo->show();
}
