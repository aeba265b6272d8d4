#include "backoffice/mdiFrm.h"

#include "backoffice/BackOffice.h"
#include "backoffice/rules/DatabaseBackup.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Platform.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/frmAbout.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMdiArea>
#include <QResizeEvent>
#include <QScrollBar>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

namespace {

const QColor kWorkAreaColour(239, 239, 239);

// The work area: the plain light grey of the design with the bank's emblem
// drawn in its middle.
class WorkArea final : public QMdiArea
{
public:
    explicit WorkArea(QWidget *parent) : QMdiArea(parent)
    {
        setObjectName(QStringLiteral("mdiClient"));
        setBackground(kWorkAreaColour);
        // Closing a window brings back the one used before it.
        setActivationOrder(QMdiArea::ActivationHistoryOrder);
        // A window larger than the area (the main window was made smaller
        // after it opened) can be scrolled into view, title bar and close box
        // included.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QMdiArea::resizeEvent(event);
        // Scrolled while the area was smaller, the children still count as
        // scrolled away when it grows again, and the scroll bars stay. Once
        // every child fits with nothing scrolled, the area looks at them again.
        QScrollBar *across = horizontalScrollBar();
        QScrollBar *down = verticalScrollBar();
        if (!across->isVisible() && !down->isVisible())
            return;
        const QRect unscrolled = viewport()->childrenRect().translated(across->value(), down->value());
        if (!QRect(QPoint(0, 0), maximumViewportSize()).contains(unscrolled))
            return;
        across->setValue(0);
        down->setValue(0);
        QMdiArea::resizeEvent(event);
    }

    // Takes the place of QMdiArea's own painting, so the background has to be filled here as well.
    // Only the part that needs repainting is filled. A scroll area is painted on its viewport,
    // hence the painter's target.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), kWorkAreaColour);
        const QPixmap &picture = emblem();
        const QRect area = viewport()->rect();
        const QPoint at((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2);
        painter.drawPixmap(at, picture);
    }

private:
    // The picture is kept between paints and drawn again only when the pixel ratio differs, as
    // after a move to another screen.
    const QPixmap &emblem()
    {
        const qreal ratio = devicePixelRatioF();
        if (m_emblem.isNull() || !qFuzzyCompare(m_emblem.devicePixelRatio(), ratio))
            m_emblem = drawEmblem(ratio);
        return m_emblem;
    }

    // A bank front (pediment, columns, steps) over the program's name.
    static QPixmap drawEmblem(qreal ratio)
    {
        // The coordinates below are logical pixels on an area of 420 by 300. At a ratio of 1.5 the
        // pixmap holds 630 by 450 device pixels, and setting the ratio on it lets the same numbers
        // serve for drawing.
        const QSize size(420, 300);
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, so it is cleared before anything is drawn.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);

        const QColor stone(196, 203, 212);
        const QColor shade(168, 178, 190);
        const QColor ink(150, 160, 172);

        // Soft disc behind the building.
        QRadialGradient glow(QPointF(210, 110), 130);
        glow.setColorAt(0.0, QColor(255, 255, 255, 200));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(210, 110), 130, 130);

        // Pediment.
        QPainterPath roof;
        roof.moveTo(110, 70);
        roof.lineTo(210, 22);
        roof.lineTo(310, 70);
        roof.closeSubpath();
        QLinearGradient roofFill(0, 22, 0, 70);
        roofFill.setColorAt(0, stone.lighter(108));
        roofFill.setColorAt(1, shade);
        p.setBrush(roofFill);
        p.drawPath(roof);
        p.setBrush(shade);
        p.drawRect(QRectF(104, 70, 212, 10));

        // Coin in the pediment.
        p.setBrush(QColor(236, 222, 170));
        p.drawEllipse(QPointF(210, 52), 11, 11);
        p.setPen(QPen(QColor(190, 170, 110), 1.5));
        p.drawText(QRectF(199, 41, 22, 22), Qt::AlignCenter, QStringLiteral("¥"));
        // The pen used for the sign would otherwise outline the columns and steps.
        p.setPen(Qt::NoPen);

        // Columns.
        for (int i = 0; i < 5; ++i) {
            // The left edges are 122, 162, 202, 242 and 282, each column 20 wide. Caps and bases
            // stick out by 3 on both sides, so the row runs from 119 to 305, within the beam above
            // it (104 to 316).
            const qreal x = 122 + i * 40;
            QLinearGradient column(x, 0, x + 20, 0);
            column.setColorAt(0, stone.lighter(110));
            column.setColorAt(1, shade);
            p.setBrush(column);
            p.drawRect(QRectF(x, 84, 20, 76));
            p.setBrush(shade);
            p.drawRect(QRectF(x - 3, 82, 26, 5));
            p.drawRect(QRectF(x - 3, 158, 26, 5));
        }

        // Steps.
        p.setBrush(shade);
        p.drawRect(QRectF(100, 165, 220, 8));
        p.setBrush(stone);
        p.drawRect(QRectF(92, 173, 236, 8));
        p.setBrush(shade.darker(105));
        p.drawRect(QRectF(84, 181, 252, 8));

        // Name.
        p.setPen(ink);
        p.setFont(KaiFont(20, true));
        p.drawText(QRectF(0, 198, size.width(), 50), Qt::AlignCenter, QStringLiteral("银行ATM系统演示程序"));
        p.setFont(MakeFont(QStringLiteral("Tahoma"), 10));
        p.drawText(QRectF(0, 246, size.width(), 26), Qt::AlignCenter, QStringLiteral("Corvan · 后台管理"));
        return pixmap;
    }

    QPixmap m_emblem;
};

bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const DatabaseEngine &engine = EngineFor(a);
    return &engine == &EngineFor(b) && engine.sameDatabase(a, b);
}

} // namespace

mdiFrm::mdiFrm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(QStringLiteral("银行ATM系统演示程序"));

    m_area = new WorkArea(this);
    setCentralWidget(m_area);

    QMenuBar *bar = menuBar();
    bar->setFont(MakeFont(QStringLiteral("Tahoma"), 9));

    QMenu *system = bar->addMenu(QStringLiteral("系统设置(&F)"));
    system->setObjectName(QStringLiteral("mnu_SysTem"));
    // The menu and its action carry the same name, so either can be looked up by it.
    system->menuAction()->setObjectName(QStringLiteral("mnu_SysTem"));
    addItem(system, "mnu_UserSetting", QStringLiteral("用户管理(&U)"), &mdiFrm::UserSetting);
    addItem(system, "mnuCopyData", QStringLiteral("系统数据备份"), &mdiFrm::CopyData);
    addItem(system, "mnu_LoginAgain", QStringLiteral("重新登陆(&R)"), &mdiFrm::LoginAgain);
    addItem(system, "mnu_Exit", QStringLiteral("退出系统(&X)"), &mdiFrm::ExitProgram);

    QMenu *members = bar->addMenu(QStringLiteral("会员信息(&A)"));
    members->setObjectName(QStringLiteral("mnuAdd"));
    members->menuAction()->setObjectName(QStringLiteral("mnuAdd"));
    addItem(members, "mnu_AddFolder", QStringLiteral("会员信息录入(&M)..."), &mdiFrm::AddFolder);
    QAction *search = addItem(members, "mnu_AddSound", QStringLiteral("会员信息查找(&E)"), &mdiFrm::AddSound);
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));

    addBarItem("mnubrowse", QStringLiteral("存储钱(&B)"), &mdiFrm::Browse);
    addBarItem("mnu_FindData", QStringLiteral("修改密码(&K)"), &mdiFrm::FindData);
    addBarItem("mnu_About", QStringLiteral("关于"), &mdiFrm::About);

    // A menu is a window of its own and does not inherit the bar's font.
    for (QMenu *menu : {system, members})
        menu->setFont(bar->font());
}

mdiFrm::~mdiFrm() = default;

QMdiArea *mdiFrm::workArea() const
{
    return m_area;
}

QAction *mdiFrm::addItem(QMenu *menu, const char *objectName, const QString &caption, std::function<void()> command)
{
    QAction *action = menu ? menu->addAction(caption) : menuBar()->addAction(caption);
    action->setObjectName(QLatin1String(objectName));
    connect(action, &QAction::triggered, this, [command = std::move(command)] { RunGuarded(command); });
    return action;
}

QAction *mdiFrm::addBarItem(const char *objectName, const QString &caption, std::function<void()> command)
{
    return addItem(nullptr, objectName, caption, std::move(command));
}

QAction *mdiFrm::addItem(QMenu *menu, const char *objectName, const QString &caption, void (mdiFrm::*command)())
{
    return addItem(menu, objectName, caption, [this, command] { (this->*command)(); });
}

QAction *mdiFrm::addBarItem(const char *objectName, const QString &caption, void (mdiFrm::*command)())
{
    return addItem(nullptr, objectName, caption, [this, command] { (this->*command)(); });
}

void mdiFrm::UserSetting()
{
    if (!PassGate(BackOfficeGate::UserAccounts))
        return;
    OpenUserWindow();
}

void mdiFrm::CopyData()
{
    const QString path = GetDatabasePath();
    if (path.isEmpty())
        return;   // the location prompt ended the program
    clsCurrentDb &db = CurrentDb();
    // The snapshot is taken through the session, so it must be on the file
    // that is being backed up.
    if (!db.isOpen() || !sameFile(db.path(), path)) {
        // The old session has to end before the new one is opened on the same object.
        db.Class_Terminate();
        db.Class_Initialize();
    }

    const QString copy = BackupFileName(path, QDateTime::currentDateTime());
    try {
        WriteDatabaseSnapshot(db, copy);
    } catch (const DbError &error) {
        // Caught here and not left to RunGuarded, so that the message says it was the backup that
        // failed.
        ShowMessage(QStringLiteral("备份失败: ") + error.message(), kMsgInfo);
        return;
    }
    ShowMessage(QStringLiteral("备份成功!"), kMsgInfo);
    // The session is opened afresh after a backup; open windows keep the rows
    // they have and write through the reopened session.
    db.Class_Terminate();
    db.Class_Initialize();
}

void mdiFrm::LoginAgain()
{
    // Closed before the second copy starts, so that the two do not hold the session open together.
    CloseDatabase();
    const QString program = QCoreApplication::applicationFilePath();
    if (!Platform::StartProgram(program)) {
        // Without a new copy this one has to stay. m_ending is still false, so closing the window
        // later ends the program as usual.
        ShowMessage(QStringLiteral("重新登陆失败,无法启动程序: ") + QDir::toNativeSeparators(program), kMsgInfo);
        return;
    }
    m_ending = true;
    Platform::EndProgram(0);
}

void mdiFrm::ExitProgram()
{
    CloseDatabase();
    // Set first, because a close event during the shutdown would otherwise call EndProgram again.
    m_ending = true;
    Platform::EndProgram(0);
}

void mdiFrm::AddFolder()
{
    OpenMemberWindow();
}

void mdiFrm::AddSound()
{
    OpenFindWindow();
}

void mdiFrm::Browse()
{
    OpenDepositWindow();
}

void mdiFrm::FindData()
{
    if (!PassGate(BackOfficeGate::CardPasswordChange))
        return;
    OpenCardPasswordWindow();
}

void mdiFrm::About()
{
    // Modal for the user; the menu handler does not wait for it.
    auto *about = new frmAbout(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowModality(Qt::ApplicationModal);
    about->show();
}

void mdiFrm::closeEvent(QCloseEvent *event)
{
    // closeAllSubWindows does not report a refusal, so the list is searched afterwards. A child
    // that closed may still be listed, but it is hidden; one that is still shown keeps the whole
    // program open.
    m_area->closeAllSubWindows();
    for (QMdiSubWindow *child : m_area->subWindowList()) {
        if (!child->isHidden()) {
            event->ignore();   // a child window refused to close
            return;
        }
    }
    event->accept();
    // The window's close box ends the program from here; after LoginAgain or ExitProgram that is
    // already under way.
    if (!m_ending) {
        m_ending = true;
        Platform::EndProgram(0);
    }
}

// Handles a window whose state says maximized while its frame does not cover the available screen.
// It returns true only if the geometry was changed; a hidden window, or one not asked to be
// maximized, is left alone.
bool mdiFrm::FillScreenIfNotMaximized()
{
    if (!isVisible() || !windowState().testFlag(Qt::WindowMaximized) || !screen())
        return false;
    QMargins margins;
    // Without a native window the margins stay at zero.
    if (const QWindow *handle = windowHandle())
        margins = handle->frameMargins();
    const QRect target = MaximizedFallbackGeometry(frameGeometry(), margins, screen()->availableGeometry());
    if (target.isNull())
        return false;
    setGeometry(target);
    // Moving the window by hand must not drop the state it was asked for.
    if (!windowState().testFlag(Qt::WindowMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

// Gives the geometry for filling the screen, or a null rectangle when there is nothing to correct.
// setGeometry takes the area inside the frame, so the margins come off: 1920 by 1040 at (0, 0),
// with margins of 8 left, right and below and 31 above, gives 1904 by 1001 at (8, 31).
QRect MaximizedFallbackGeometry(const QRect &frameGeometry, const QMargins &frameMargins, const QRect &available)
{
    if (available.isEmpty() || frameGeometry.contains(available))
        return {};
    const QRect inner = available.marginsRemoved(frameMargins);
    // Margins that use up the whole area would leave no window, so the full area is taken then.
    return inner.isEmpty() ? available : inner;
}

namespace {

// Waits for the main window's first exposure: by then a window manager has
// answered the request to maximize it, and what it did not do can be seen.
class FirstExposure final : public QObject
{
public:
    // The frame is the parent, so this object goes with it even if the window is never exposed.
    FirstExposure(mdiFrm *frame, QWindow *window) : QObject(frame), m_frame(frame), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt also sends Expose when a window stops being visible, hence the test of isExposed. The
        // filter comes off before the frame is resized, so the correction runs once.
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            m_frame->FillScreenIfNotMaximized();
            // The object is still inside its own filter, so its deletion waits for the event loop.
            deleteLater();
        }
        // False lets the window handle the event as well.
        return false;
    }

private:
    mdiFrm *m_frame;
    QWindow *m_window;
};

} // namespace

mdiFrm *ShowBackOffice()
{
    // A window that already exists is brought back to the front instead of a second one being
    // made.
    mdiFrm *frame = BackOfficeWindow();
    if (!frame)
        frame = new mdiFrm;
    frame->showMaximized();
    // The native window is there once the frame has been shown. One that is already exposed may
    // get no further Expose event, so it is checked at once instead of being watched.
    if (QWindow *window = frame->windowHandle()) {
        if (window->isExposed())
            frame->FillScreenIfNotMaximized();
        else
            new FirstExposure(frame, window);
    }
    frame->raise();
    frame->activateWindow();
    return frame;
}
