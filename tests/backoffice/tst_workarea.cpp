// The back office's main window takes the screen, also where the platform does
// not maximize it, and every child window kind fills the work area when it
// loads, whatever window was open before and whatever size the main window has.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/mdiFrm.h"
#include "data/session/SessionState.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace TestSupport;

namespace {

struct Opener {
    const char *kind;
    void (*open)();
};

// frmAccountDetail opens for the member window's card, so that one comes first.
void openAccountDetail()
{
    OpenMemberWindow();
    OpenAccountDetail();
}

const Opener kOpeners[] = {
    {"frmUser", &OpenUserWindow},
    {"frmMember", &OpenMemberWindow},
    {"frmFind", &OpenFindWindow},
    {"frmIntoAccount", &OpenDepositWindow},
    {"frmUserChangeWsp", &OpenCardPasswordWindow},
    {"frmAccountDetail", &openAccountDetail},
};

// The newest visible sub-window hosting a child of `kind`.
QMdiSubWindow *newestOf(QMdiArea *area, const QString &kind)
{
    QMdiSubWindow *found = nullptr;
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::CreationOrder)) {
        if (sub->widget() && sub->widget()->objectName() == kind && !sub->isHidden())
            found = sub;
    }
    return found;
}

} // namespace

class tst_workarea final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fallbackGeometry_data();
    void fallbackGeometry();
    void mainWindowTakesScreen();
    void mainWindowLeftAtOrdinarySizeTakesScreen();

    void childFillsWorkArea_data();
    void childFillsWorkArea();
    void childFillsWorkAreaAfterAnother_data();
    void childFillsWorkAreaAfterAnother();
    void childFillsResizedWorkArea_data();
    void childFillsResizedWorkArea();
    void reopenedChildFillsWorkArea();
    void minimizedChildComesBackToFront_data();
    void minimizedChildComesBackToFront();
    void closingChildReturnsToPreviousOne();
    void shrunkWindowKeepsChildReachable_data();
    void shrunkWindowKeepsChildReachable();
    void restoredWindowLosesScrollBars_data();
    void restoredWindowLosesScrollBars();

private:
    mdiFrm *openFrame();

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<SpreadsheetRecorder> m_sheets;
    QPointer<mdiFrm> m_frame;
};

void tst_workarea::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_messages = std::make_unique<MessageRecorder>();
    m_sheets = std::make_unique<SpreadsheetRecorder>();
    AddOperator(QStringLiteral("admin"), QStringLiteral("pw"), 1);
    AddMember(QStringLiteral("622200000000001"), QStringLiteral("123456"));
    SelectedMemberID.clear();
}

void tst_workarea::cleanup()
{
    delete m_frame.data();
    m_sheets.reset();
    m_messages.reset();
    m_folder.reset();
    ResetOperatorSession();
}

mdiFrm *tst_workarea::openFrame()
{
    OperatorLoggedIn = true;
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");
    m_frame = ShowBackOffice();
    if (!QTest::qWaitForWindowExposed(m_frame))
        return nullptr;
    return m_frame;
}

void tst_workarea::fallbackGeometry_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    const QRect screen(0, 0, 1280, 1024);
    const QMargins none;
    const QMargins decorated(4, 23, 4, 4);
    QTest::newRow("already covers the screen") << screen << none << screen << QRect();
    QTest::newRow("decorated, covering") << QRect(-4, -23, 1288, 1051) << decorated << screen << QRect();
    QTest::newRow("larger than the screen") << QRect(-10, -10, 1300, 1100) << none << screen << QRect();
    QTest::newRow("ordinary size, no decorations") << QRect(0, 0, 853, 682) << none << screen << screen;
    QTest::newRow("ordinary size, decorated") << QRect(100, 80, 861, 709) << decorated << screen
                                              << QRect(4, 23, 1272, 997);
    QTest::newRow("one pixel short") << QRect(0, 0, 1280, 1023) << none << screen << screen;
    QTest::newRow("second screen") << QRect(1280, 0, 800, 600) << none << QRect(1280, 0, 1920, 1050)
                                   << QRect(1280, 0, 1920, 1050);
    QTest::newRow("no screen area") << QRect(0, 0, 800, 600) << none << QRect() << QRect();
}

void tst_workarea::fallbackGeometry()
{
    QFETCH(QRect, frame);
    QFETCH(QMargins, margins);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(MaximizedFallbackGeometry(frame, margins, available), expected);
}

void tst_workarea::mainWindowTakesScreen()
{
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    QVERIFY(frame->isMaximized());
    QTRY_VERIFY(frame->frameGeometry().contains(frame->screen()->availableGeometry()));
    // Nothing left to do where the platform maximized it.
    QVERIFY(!frame->FillScreenIfNotMaximized());
}

// A platform that keeps a maximized window at its ordinary size (X without a
// window manager): the window takes the screen's available area itself.
void tst_workarea::mainWindowLeftAtOrdinarySizeTakesScreen()
{
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    frame->setGeometry(QRect(0, 0, 400, 300));
    frame->setWindowState(frame->windowState() | Qt::WindowMaximized);
    if (frame->frameGeometry().contains(frame->screen()->availableGeometry()))
        QSKIP("this platform maximizes again when the state is set");
    QVERIFY(frame->FillScreenIfNotMaximized());
    QVERIFY(frame->isMaximized());
    QTRY_VERIFY(frame->frameGeometry().contains(frame->screen()->availableGeometry()));

    // Not asked to be maximized: left as it is.
    frame->setWindowState(Qt::WindowNoState);
    frame->setGeometry(QRect(0, 0, 400, 300));
    QVERIFY(!frame->FillScreenIfNotMaximized());
    QCOMPARE(frame->geometry().size(), QSize(400, 300));
}

void tst_workarea::childFillsWorkArea_data()
{
    QTest::addColumn<int>("opener");
    for (int i = 0; i < int(std::size(kOpeners)); ++i)
        QTest::newRow(kOpeners[i].kind) << i;
}

void tst_workarea::childFillsWorkArea()
{
    QFETCH(int, opener);
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    kOpeners[opener].open();
    QMdiSubWindow *sub = newestOf(frame->workArea(), QLatin1String(kOpeners[opener].kind));
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
    QCOMPARE(frame->workArea()->activeSubWindow(), sub);
    QCOMPARE(m_messages->count(), 0);
}

void tst_workarea::childFillsWorkAreaAfterAnother_data()
{
    childFillsWorkArea_data();
}

// Each kind also fills the area when another window is already open in it
// (the search window, which can be resized and maximized).
void tst_workarea::childFillsWorkAreaAfterAnother()
{
    QFETCH(int, opener);
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    OpenFindWindow();
    QMdiSubWindow *first = newestOf(frame->workArea(), QStringLiteral("frmFind"));
    QVERIFY(first);
    first->setGeometry(40, 30, 300, 200);
    if (QLatin1String(kOpeners[opener].kind) == QLatin1String("frmFind"))
        first->close();
    kOpeners[opener].open();
    QMdiSubWindow *sub = newestOf(frame->workArea(), QLatin1String(kOpeners[opener].kind));
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
}

void tst_workarea::childFillsResizedWorkArea_data()
{
    childFillsWorkArea_data();
}

// The size the area has when the window loads counts, not the one it had when
// the main window was first shown.
void tst_workarea::childFillsResizedWorkArea()
{
    QFETCH(int, opener);
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    frame->setWindowState(Qt::WindowNoState);
    frame->setGeometry(QRect(20, 20, 900, 640));
    QTRY_COMPARE(frame->geometry().size(), QSize(900, 640));
    QTRY_VERIFY(frame->workArea()->viewport()->width() <= 900 && frame->workArea()->viewport()->height() < 640);
    kOpeners[opener].open();
    QMdiSubWindow *sub = newestOf(frame->workArea(), QLatin1String(kOpeners[opener].kind));
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
}

void tst_workarea::reopenedChildFillsWorkArea()
{
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    for (const Opener &opener : kOpeners) {
        opener.open();
        QMdiSubWindow *sub = newestOf(frame->workArea(), QLatin1String(opener.kind));
        QVERIFY2(sub, opener.kind);
        sub->close();
        QTRY_VERIFY(!newestOf(frame->workArea(), QLatin1String(opener.kind)));
        opener.open();
        sub = newestOf(frame->workArea(), QLatin1String(opener.kind));
        QVERIFY2(sub, opener.kind);
        QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
        sub->close();
    }
}

void tst_workarea::minimizedChildComesBackToFront_data()
{
    QTest::addColumn<int>("opener");
    // The kinds kept one of each that have a minimize box (the ledger view
    // opens anew every time; the dialog-like windows cannot be minimized).
    QTest::newRow("frmMember") << 1;
    QTest::newRow("frmFind") << 2;
}

// Asking for a window that the operator minimized shows it again, with what it
// held: it is not left as a title bar in a corner of the work area.
void tst_workarea::minimizedChildComesBackToFront()
{
    QFETCH(int, opener);
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    const QString kind = QLatin1String(kOpeners[opener].kind);
    kOpeners[opener].open();
    QMdiSubWindow *sub = newestOf(frame->workArea(), kind);
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
    QWidget *inner = sub->widget();
    OpenFindWindow();   // another window comes in front of it
    if (kind == QLatin1String("frmFind"))
        OpenDepositWindow();
    sub->showMinimized();
    QTRY_VERIFY(sub->isMinimized());

    kOpeners[opener].open();
    QCOMPARE(newestOf(frame->workArea(), kind), sub);
    QCOMPARE(sub->widget(), inner);
    QTRY_VERIFY(!sub->isMinimized());
    QCOMPARE(frame->workArea()->activeSubWindow(), sub);
    QTRY_COMPARE(sub->geometry(), frame->workArea()->viewport()->rect());
}

// Closing a window brings back the one the operator used before it (the member
// window after the ledger view opened from it), not the oldest one.
void tst_workarea::closingChildReturnsToPreviousOne()
{
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    QMdiArea *area = frame->workArea();
    OpenFindWindow();
    OpenMemberWindow();
    OpenDepositWindow();
    OpenMemberWindow();   // to the front again
    QMdiSubWindow *member = newestOf(area, QStringLiteral("frmMember"));
    QCOMPARE(area->activeSubWindow(), member);
    OpenAccountDetail();
    QMdiSubWindow *ledger = newestOf(area, QStringLiteral("frmAccountDetail"));
    QVERIFY(ledger);
    QCOMPARE(area->activeSubWindow(), ledger);
    ledger->close();
    QTRY_COMPARE(area->activeSubWindow(), member);

    // And the deposit window, used before the member window, after that one.
    member->close();
    QTRY_COMPARE(area->activeSubWindow(), newestOf(area, QStringLiteral("frmIntoAccount")));
}

void tst_workarea::shrunkWindowKeepsChildReachable_data()
{
    childFillsWorkArea_data();
}

// A child larger than the work area after the main window shrank can still be
// brought into view whole, its title bar and its close box included.
void tst_workarea::shrunkWindowKeepsChildReachable()
{
    QFETCH(int, opener);
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    kOpeners[opener].open();
    QMdiArea *area = frame->workArea();
    QMdiSubWindow *sub = newestOf(area, QLatin1String(kOpeners[opener].kind));
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), area->viewport()->rect());
    const QSize child = sub->size();
    QCOMPARE(area->horizontalScrollBar()->isVisible(), false);

    frame->setWindowState(Qt::WindowNoState);
    frame->setGeometry(QRect(20, 20, 480, 360));
    QTRY_COMPARE(frame->geometry().size(), QSize(480, 360));
    QTRY_VERIFY(area->viewport()->width() < child.width() && area->viewport()->height() < child.height());
    QCOMPARE(sub->size(), child);

    QScrollBar *across = area->horizontalScrollBar();
    QScrollBar *down = area->verticalScrollBar();
    QTRY_VERIFY(across->isVisible() && down->isVisible());
    // At the top left the title bar is in view; scrolled to the end, the
    // right and bottom edges are.
    across->setValue(across->minimum());
    down->setValue(down->minimum());
    QTRY_COMPARE(sub->geometry().topLeft(), QPoint(0, 0));
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    QTRY_VERIFY(sub->geometry().right() <= area->viewport()->rect().right()
                && sub->geometry().bottom() <= area->viewport()->rect().bottom());
    QVERIFY(sub->geometry().right() >= area->viewport()->rect().right() - 1);
}

void tst_workarea::restoredWindowLosesScrollBars_data()
{
    QTest::addColumn<bool>("scrolled");
    QTest::newRow("at the top left") << false;
    QTest::newRow("scrolled to the end") << true;
}

// Made smaller and then given its whole size again: once every child fits,
// the work area's scroll bars go, and the child is where it was at the start.
void tst_workarea::restoredWindowLosesScrollBars()
{
    QFETCH(bool, scrolled);
    mdiFrm *frame = openFrame();
    QVERIFY(frame);
    openAccountDetail();
    QMdiArea *area = frame->workArea();
    QMdiSubWindow *sub = newestOf(area, QStringLiteral("frmAccountDetail"));
    QVERIFY(sub);
    QTRY_COMPARE(sub->geometry(), area->viewport()->rect());
    const QRect full = frame->geometry();
    const QRect fitted = sub->geometry();
    QScrollBar *across = area->horizontalScrollBar();
    QScrollBar *down = area->verticalScrollBar();

    frame->setWindowState(Qt::WindowNoState);
    frame->setGeometry(QRect(20, 20, 480, 360));
    QTRY_VERIFY(across->isVisible() && down->isVisible());
    if (scrolled) {
        across->setValue(across->maximum());
        down->setValue(down->maximum());
        QTRY_VERIFY(sub->geometry().topLeft() != QPoint(0, 0));
    }

    frame->setGeometry(full);
    QTRY_COMPARE(frame->geometry(), full);
    QTRY_VERIFY(!across->isVisible() && !down->isVisible());
    QCOMPARE(sub->geometry(), fitted);
    QCOMPARE(area->viewport()->rect(), fitted);
}

QTEST_MAIN(tst_workarea)
#include "tst_workarea.moc"
