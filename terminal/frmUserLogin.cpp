#include "terminal/frmUserLogin.h"

#include "terminal/CardSessionState.h"
#include "terminal/TerminalArt.h"
#include "terminal/TerminalControls.h"
#include "terminal/frmMain.h"
#include "ui/Controls.h"
#include "ui/DragMove.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

const LayoutTable &frmUserLogin::Layout()
{
    // Tab order: the picture column (a picture, not an input: it takes no
    // focus), 取消, 确定, the password, the card number.
    static const LayoutTable table{
        {
            {"Picture1", -1, 0, 960, 2535, 5250},
            {"Label4", -1, 3360, 1560, 4200, 420},
            {"Label1", -1, 3360, 2580, 855, 300},
            {"UsrCarID", -1, 4320, 2520, 3255, 360},
            {"Label2", -1, 3360, 3300, 855, 300},
            {"txtPassWord", -1, 4320, 3240, 3255, 360},
            {"cmdOk", -1, 4320, 4320, 1455, 495},
            {"cmdCancle", -1, 6120, 4320, 1455, 495},
        },
        {"cmdCancle", "cmdOk", "txtPassWord", "UsrCarID"}};
    return table;
}

frmUserLogin::frmUserLogin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUserLogin"));
    setFont(SongFont(9));
    SetUpTerminalWindow(this, 8595, 6210);

    ShowMessage(QString::fromUtf16(kLoginWarning), kMsgInfo);

    const LayoutTable &at = Layout();
    m_Picture1 = new ArtPicture(TerminalArt::LoginColumn, this);
    Place(m_Picture1, at("Picture1"));
    m_Picture1->setFocusPolicy(Qt::NoFocus);

    NewLabel(this, at("Label4"), QStringLiteral("输入您的卡号和密码"), SongFont(12, true));
    NewLabel(this, at("Label1"), QStringLiteral("卡号:"), SongFont(10.5));
    m_UsrCarID = NewInputBox(this, at("UsrCarID"), {.isNumber = true, .required = true});
    NewLabel(this, at("Label2"), QStringLiteral("密码:"), SongFont(10.5));
    m_txtPassWord = NewPasswordBox(this, at("txtPassWord"), true);

    m_cmdOk = NewSkinButton(this, at("cmdOk"), QStringLiteral("确定"));
    m_cmdCancle = NewSkinButton(this, at("cmdCancle"), QStringLiteral("取消"));
    ApplyTabOrder(this, at);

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
