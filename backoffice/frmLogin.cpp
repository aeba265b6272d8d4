#include "backoffice/frmLogin.h"

#include "backoffice/InDoubtWait.h"
#include "backoffice/mdiFrm.h"
#include "backoffice/rules/OperatorRules.h"
#include "data/Platform.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"
#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/PasswordBox.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace {

const QString kUserNameKey = QStringLiteral("UserName");

// The key picture: a brass key lying diagonally, bow at the top.
QPixmap drawKey(const QSize &size, qreal ratio)
{
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();

    p.translate(w / 2, h / 2);
    p.rotate(40);
    p.translate(-w / 2, -h / 2);

    const QColor brass(214, 168, 52);
    const QColor dark(140, 100, 20);
    QLinearGradient metal(0, 0, w, 0);
    metal.setColorAt(0, brass.lighter(125));
    metal.setColorAt(1, brass.darker(110));

    // Bow: a ring with a hole.
    const QPointF bow(w / 2, h * 0.25);
    const qreal outer = std::min(w, h) * 0.24;
    QPainterPath shape;
    shape.addEllipse(bow, outer, outer);
    // Shaft.
    const qreal shaftW = std::max(3.0, w * 0.11);
    shape.addRect(QRectF(w / 2 - shaftW / 2, bow.y() + outer * 0.8, shaftW, h * 0.9 - bow.y() - outer * 0.8));
    // Bits.
    shape.addRect(QRectF(w / 2 + shaftW / 2 - 1, h * 0.70, w * 0.16, h * 0.06));
    shape.addRect(QRectF(w / 2 + shaftW / 2 - 1, h * 0.80, w * 0.22, h * 0.07));
    shape = shape.simplified();
    QPainterPath hole;
    hole.addEllipse(bow, outer * 0.45, outer * 0.45);
    shape = shape.subtracted(hole);

    p.setPen(QPen(dark, 1.2));
    p.setBrush(metal);
    p.drawPath(shape);
    // A glint on the bow.
    p.setPen(QPen(QColor(255, 245, 210, 200), 1.4));
    p.drawArc(QRectF(bow.x() - outer * 0.75, bow.y() - outer * 0.75, outer * 1.5, outer * 1.5), 100 * 16, 70 * 16);
    return pixmap;
}

} // namespace

QPoint LoginPlacementTwips(const QSize &screenTwips, const QSize &dialogTwips)
{
    return QPoint(RoundHalfEven((screenTwips.width() - dialogTwips.width()) / 2.0),
                  RoundHalfEven((screenTwips.height() - dialogTwips.height()) / 4.0));
}

const LayoutTable &frmLogin::Layout()
{
    using Sizing = ControlPlace::Sizing;
    static const LayoutTable table{
        {"imgKey", -1, 120, 120, 600, 705},
        {"lblUser", -1, 960, 180, 0, 0, Sizing::OwnSize},
        {"TxtUser", -1, 1680, 120, 2295, 300},
        {"lblPws", -1, 960, 540, 0, 0, Sizing::OwnSize},
        {"txtPws", -1, 1680, 480, 2295, 300},
        {"skbOK", -1, 1680, 840, 855, 375},
        {"skbCancel", -1, 3000, 840, 975, 375},
    };
    return table;
}

frmLogin::frmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Corvan用户登陆"));
    // A fixed dialog with a caption but no minimize, maximize or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(TwipsSize(4125, 1275));
    setAttribute(Qt::WA_DeleteOnClose);

    const LayoutTable &at = Layout();
    m_imgKey = new QLabel(this);
    Place(m_imgKey, at("imgKey"));
    m_imgKey->setPixmap(drawKey(m_imgKey->size(), devicePixelRatioF()));

    NewLabel(this, at("lblUser"), QStringLiteral("用户名:"));
    m_txtUser = NewInputBox(this, at("TxtUser"));
    m_txtUser->setText(QStringLiteral("txtUser"));   // the design text, replaced when the dialog opens
    NewLabel(this, at("lblPws"), QStringLiteral("密码:"));
    m_txtPws = NewPasswordBox(this, at("txtPws"), false);
    m_txtPws->installEventFilter(this);

    m_skbOK = NewSkinButton(this, at("skbOK"), QStringLiteral("登陆"));
    connect(m_skbOK, &SkinButton::Click, this, &frmLogin::onLogin);
    m_skbCancel = NewSkinButton(this, at("skbCancel"), QStringLiteral("取消"));
    connect(m_skbCancel, &SkinButton::Click, this, &frmLogin::onCancel);
}

frmLogin::~frmLogin() = default;

int frmLogin::failedAttempts() const
{
    return m_failed;
}

void frmLogin::Open()
{
    m_failed = 0;
    const QString name = ReadSetting(kUserNameKey, QStringLiteral("admin"));
    SetTopmost(this, kTopmostOn);
    AppendTitleToCaptions();

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize screenPixels = screen->geometry().size();
        const QSize dialogPixels = frameGeometry().size();
        const QSize screenTwips(int(PixelsToTwips(screenPixels.width())), int(PixelsToTwips(screenPixels.height())));
        const QSize dialogTwips(int(PixelsToTwips(dialogPixels.width())), int(PixelsToTwips(dialogPixels.height())));
        const QPoint at = LoginPlacementTwips(screenTwips, dialogTwips);
        move(screen->geometry().topLeft() + QPoint(TwipsToPixels(at.x()), TwipsToPixels(at.y())));
    }

    // Only for its prompt: without a database the location is asked for now,
    // before anyone types a name.
    GetDatabasePath();

    m_txtUser->setText(name);
    m_txtPws->clear();
}

void frmLogin::focusStart()
{
    if (!m_txtUser->Text().isEmpty())
        m_txtPws->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_txtUser->SetFocus();
}

void frmLogin::focusPassword()
{
    m_txtPws->setFocus(Qt::OtherFocusReason);
    m_txtPws->selectAll();
}

void frmLogin::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (!isActiveWindow()) {
        m_lostToFailure = m_showingFailure;
        return;
    }
    // Coming back from the failure message is no new activation: the failure
    // step has put the focus into the password box (the platform may hand the
    // activation back only after that, or only at the next click into the
    // dialog), and the rule must not take it away again.
    if (std::exchange(m_lostToFailure, false))
        return;
    focusStart();
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_txtPws) {
        if (event->type() == QEvent::FocusIn) {
            // After the line edit's own handling (a click would place the caret).
            QTimer::singleShot(0, m_txtPws, [edit = QPointer<QLineEdit>(m_txtPws)] {
                if (edit && edit->hasFocus())
                    edit->selectAll();
            });
            m_txtPws->selectAll();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                onLogin();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::onLogin()
{
    if (m_succeeded || m_closed)
        return;
    const QString name = m_txtUser->Text();
    const QString password = m_txtPws->text();
    bool succeeded = false;
    if (!RunGuarded([&] { succeeded = TryOperatorLogin(name, password); }))
        return;   // the database could not be asked: not an attempt
    if (succeeded) {
        m_succeeded = true;
        m_loggedName = name;
        close();
        return;
    }

    ++m_failed;
    m_showingFailure = true;
    ShowMessage(FailedLoginMessage(m_failed), kMsgInfo);
    m_showingFailure = false;
    if (LoginAttemptsExhausted(m_failed)) {
        Platform::EndProgram(0);
        return;
    }
    focusPassword();
}

void frmLogin::onCancel()
{
    close();
}

void frmLogin::reject()
{
    // Escape does not leave the dialog; 取消 does.
}

void frmLogin::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    m_closed = true;
    event->accept();
    if (m_succeeded) {
        WriteSetting(kUserNameKey, m_loggedName);
        ShowBackOffice();
        ReportPendingInDoubt();
    } else {
        // 取消, or the window manager closed it: back to the start screen.
        ShowStartScreen();
    }
}

frmLogin *OpenOperatorLogin()
{
    auto *dialog = new frmLogin;
    dialog->Open();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void ShowNewOperatorLogin()
{
    OpenOperatorLogin();
}
