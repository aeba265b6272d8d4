#include "terminal/frmUserLogin.h"

#include "terminal/CardSessionState.h"
#include "terminal/TerminalArt.h"
#include "terminal/TerminalControls.h"
#include "terminal/frmMain.h"
#include "ui/DragMove.h"
#include "ui/Fonts.h"
#include "ui/Navigator.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

frmUserLogin::frmUserLogin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUserLogin"));
    setFont(SongFont(9));
    SetUpTerminalWindow(this, 8595, 6210);

    ShowMessage(QString::fromUtf16(kLoginWarning), kMsgInfo);

    m_Picture1 = new ArtPicture(TerminalArt::LoginColumn, this);
    m_Picture1->setObjectName(QStringLiteral("Picture1"));
    PlaceTwips(m_Picture1, 0, 960, 2535, 5250);

    NewLabel(this, QStringLiteral("Label4"), QStringLiteral("输入您的卡号和密码"), SongFont(12, true), 3360, 1560, 4200,
             420);
    NewLabel(this, QStringLiteral("Label1"), QStringLiteral("卡号:"), SongFont(10.5), 3360, 2580, 855, 300);
    m_UsrCarID = NewInputBox(this, QStringLiteral("UsrCarID"), true, 1, 0, true, 4320, 2520, 3255, 360);
    NewLabel(this, QStringLiteral("Label2"), QStringLiteral("密码:"), SongFont(10.5), 3360, 3300, 855, 300);
    m_txtPassWord = NewPasswordBox(this, QStringLiteral("txtPassWord"), true, 4320, 3240, 3255, 360);

    m_cmdOk = NewSkinButton(this, QStringLiteral("cmdOk"), QStringLiteral("确定"), 4320, 4320, 1455, 495);
    m_cmdCancle = NewSkinButton(this, QStringLiteral("cmdCancle"), QStringLiteral("取消"), 6120, 4320, 1455, 495);

    // Tab order: the picture column, 取消, 确定, the password, the card number.
    // The column is a picture, not an input, so it takes no focus.
    m_Picture1->setFocusPolicy(Qt::NoFocus);
    setTabOrder(m_cmdCancle, m_cmdOk);
    setTabOrder(m_cmdOk, m_txtPassWord);
    setTabOrder(m_txtPassWord, m_UsrCarID);

    connect(m_cmdOk, &SkinButton::Click, this, &frmUserLogin::onOk);
    connect(m_cmdCancle, &SkinButton::Click, this, &frmUserLogin::onCancel);
    connect(m_UsrCarID, &UsrText::EnterClick, this, &frmUserLogin::onCardEnter);
    connect(m_txtPassWord, &QLineEdit::returnPressed, this, &frmUserLogin::onOk);

    EnableDragToMove(this);
}

frmUserLogin::~frmUserLogin() = default;

void frmUserLogin::onCardEnter()
{
    // The card box moves the focus one tab stop on after this handler, from
    // wherever the focus is then; that move is already queued. Going to the
    // password box after it keeps the focus there (moving now would let the
    // queued move carry it on to the card box again).
    QPointer<QLineEdit> password = m_txtPassWord;
    QMetaObject::invokeMethod(
        this,
        [password] {
            if (password)
                password->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void frmUserLogin::onOk()
{
    RunGuarded([this] {
        if (m_leaving)
            return;
        if (!m_attempts.countClick()) {
            QPointer<frmUserLogin> guard(this);
            ShowMessage(RefusalText(m_attempts.refusal()), kMsgInfo);
            if (guard)
                onCancel();
            return;
        }
        if (!CheckRequiredFields(this))
            return;
        const std::optional<CardSession> session = CardLogin(m_UsrCarID->Text(), m_txtPassWord->text());
        if (!session) {
            ShowMessage(RefusalText(m_attempts.refusal()), kMsgInfo);
            return;
        }
        KeepCardSession(*session);
        m_leaving = true;
        auto *menu = new frmMain;
        menu->show();
        m_attempts.reset();
        close();
    });
}

void frmUserLogin::onCancel()
{
    RunGuarded([this] {
        if (m_leaving)
            return;
        backToStart();
        m_attempts.reset();
        close();
    });
}

void frmUserLogin::backToStart()
{
    m_leaving = true;
    ShowStartScreen();
}

void frmUserLogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ActivateTerminalWindow(this);
    m_UsrCarID->SetFocus();
}

bool frmUserLogin::event(QEvent *event)
{
    // Whenever the window itself takes the focus, the card box gets it.
    if (event->type() == QEvent::WindowActivate && !focusWidget())
        m_UsrCarID->SetFocus();
    return QWidget::event(event);
}

void frmUserLogin::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    PaintTerminalArt(painter, QRect(0, 0, width(), BannerHeight()), TerminalArt::Banner);
}

void frmUserLogin::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Closed from outside (not by a login or 取消): back to the start screen,
    // so that the program never stays without a window.
    if (event->isAccepted() && !m_leaving)
        RunGuarded([this] { backToStart(); });
}
