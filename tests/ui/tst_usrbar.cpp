// The record toolbar: button states per editing state, events raised before
// the state changes, the deletion question and level gate, the fixed size and
// closing the window that holds it.

#include "common/GuiSupport.h"
#include "data/session/SessionState.h"
#include "data/modFunction.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/usrBar.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

// Clicks through a real usrBar in a window and checks the state number, the enabled buttons, the
// emitted signals and the recorded messages that result. init builds a new window, bar and message
// recorder before each test function and each data row, and cleanup removes them. Where a save
// needs an answer, a handler connected in the test plays the window's part and calls SaveStatic
// while the Save signal is being delivered. Enabled states are compared as one string whose digits
// follow the order of this list, so reordering it changes the meaning of every expected pattern.
const QStringList kButtons{QStringLiteral("skbAddNew"), QStringLiteral("skbEdit"), QStringLiteral("skbDelData"),
                           QStringLiteral("skbSave"), QStringLiteral("skbCancel"), QStringLiteral("skbClose")};

// "1" for enabled, "0" for disabled, in the order of kButtons.
QString enabledPattern(const usrBar &bar)
{
    QString pattern;
    for (const QString &name : kButtons)
        pattern += bar.button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

} // namespace

class tst_UsrBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void layout();
    void startState();
    void stateTable_data();
    void stateTable();
    void handlersSeeTheOldState();
    void saveWithoutSaveStaticKeepsTheLastAnswer();
    void delInfo_data();
    void delInfo();
    void deleteNeedsLevel1_data();
    void deleteNeedsLevel1();
    void addNewEnable();
    void fixedSize();
    void closeClosesTheWindow();
    void closeClosesTheSubWindow();
    void showingAppendsTheSuffix();

private:
    QWidget *m_window = nullptr;
    usrBar *m_bar = nullptr;
    // Lives for one test or data row, so message counts start from zero each time.
    TestSupport::MessageRecorder *m_messages = nullptr;
};

void tst_UsrBar::init()
{
    // The level is a global text; "1" lets the deletion gate pass unless a test sets another one.
    OperatorLevel = QStringLiteral("1");
    m_messages = new TestSupport::MessageRecorder;
    m_window = new QWidget;
    m_window->resize(400, 100);
    m_bar = new usrBar(m_window);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_UsrBar::cleanup()
{
    // The bar is a child of the window and goes with it, so m_bar is only reset. Handlers
    // connected with the test object as context also end here, because the bar that sends to them
    // is gone while the test object lives on.
    delete m_window;
    m_window = nullptr;
    m_bar = nullptr;
    delete m_messages;
    m_messages = nullptr;
    OperatorLevel.clear();
}

void tst_UsrBar::layout()
{
    // 15 twips make a pixel: 840 / 15 = 56. Buttons 49 wide leave gaps of 7, and the last ends at
    // 280 + 49 = 329, the bar's width checked in fixedSize.
    const QList<int> lefts{0, 56, 112, 168, 224, 280};   // 0, 840 … 4200 twips
    const QStringList captions{QStringLiteral("新增"), QStringLiteral("编辑"), QStringLiteral("删除"),
                               QStringLiteral("保存"), QStringLiteral("取消"), QStringLiteral("关闭")};
    for (int i = 0; i < kButtons.size(); ++i) {
        SkinButton *b = m_bar->button(kButtons.at(i));
        // Leaves the test with the missing button's name before the pointer is used below.
        QVERIFY2(b, qPrintable(kButtons.at(i)));
        QCOMPARE(b->geometry(), QRect(lefts.at(i), 0, 49, 20));
        QCOMPARE(b->Caption(), captions.at(i));
        QCOMPARE(b->Style(), 9);
        // The expected family passes through the same mapping, so the check does not depend on
        // Verdana itself being the result.
        QCOMPARE(b->font().family(), MapFontFamily(QStringLiteral("Verdana")));
        QCOMPARE(b->font().pointSizeF(), 8.25);
    }
}

void tst_UsrBar::startState()
{
    QCOMPARE(m_bar->CurrentSate(), 0);
    // While browsing, only skbSave is off. In states 1 and 2 the pattern turns to 000111: save,
    // cancel and close.
    QCOMPARE(enabledPattern(*m_bar), QStringLiteral("111011"));
    QVERIFY(!m_bar->SaveConfirmed());
    QVERIFY(!m_bar->AddNewLocked());
}

void tst_UsrBar::stateTable_data()
{
    // Clicks: A add, E edit, S save (the window refuses), s save (the window
    // confirms), C cancel.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("add") << "A" << 1 << "000111";
    QTest::newRow("edit") << "E" << 2 << "000111";
    QTest::newRow("add, refused save") << "AS" << 1 << "000111";
    // A leads to state 1, the refused S leaves it there, and C returns to 0 without any confirmed
    // save.
    QTest::newRow("add, refused save, cancel") << "ASC" << 0 << "111011";
    QTest::newRow("edit, confirmed save") << "Es" << 0 << "111011";
    QTest::newRow("add, confirmed save") << "As" << 0 << "111011";
    QTest::newRow("edit, refused twice, confirmed") << "ESSs" << 0 << "111011";
    QTest::newRow("cancel while browsing") << "C" << 0 << "111011";
    QTest::newRow("edit, cancel, add") << "ECA" << 1 << "000111";
}

void tst_UsrBar::stateTable()
{
    QFETCH(QString, clicks);
    QFETCH(int, state);
    QFETCH(QString, enabled);
    bool confirm = false;
    // Runs inside the click on skbSave. The flag is captured by reference, so it must be set
    // before that click, as the S and s cases do.
    connect(m_bar, &usrBar::Save, this, [this, &confirm] { m_bar->SaveStatic(confirm); });
    for (const QChar c : clicks) {
        switch (c.unicode()) {
        case 'A': m_bar->button(QStringLiteral("skbAddNew"))->click(); break;
        case 'E': m_bar->button(QStringLiteral("skbEdit"))->click(); break;
        case 'C': m_bar->button(QStringLiteral("skbCancel"))->click(); break;
        case 'S': confirm = false; m_bar->button(QStringLiteral("skbSave"))->click(); break;
        case 's': confirm = true; m_bar->button(QStringLiteral("skbSave"))->click(); break;
        }
    }
    QCOMPARE(m_bar->CurrentSate(), state);
    QCOMPARE(m_bar->property("EditState").toInt(), state);
    QCOMPARE(enabledPattern(*m_bar), enabled);
}

void tst_UsrBar::handlersSeeTheOldState()
{
    QList<int> seen;
    QStringList enabledSeen;
    auto record = [this, &seen, &enabledSeen] {
        seen << m_bar->CurrentSate();
        enabledSeen << enabledPattern(*m_bar);
    };
    connect(m_bar, &usrBar::AddNew, this, record);
    connect(m_bar, &usrBar::Edit, this, record);
    connect(m_bar, &usrBar::Cancel, this, record);
    connect(m_bar, &usrBar::Save, this, [this, record] {
        // Recorded before answering, so the reading cannot already reflect the confirmation.
        record();
        m_bar->SaveStatic(true);
    });
    // Through the mouse, as the operator does it.
    auto press = [this](const char *name) {
        SkinButton *b = m_bar->button(QString::fromLatin1(name));
        // The point is the middle of a 49 by 20 button.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(24, 10));
    };
    press("skbAddNew");
    press("skbSave");
    press("skbEdit");
    press("skbSave");
    press("skbEdit");
    press("skbCancel");
    // One reading per click, each taken before the state moves: add at 0, its save at 1, edit at
    // 0, its save at 2, edit at 0, cancel at 2.
    QCOMPARE(seen, (QList<int>{0, 1, 0, 2, 0, 2}));
    QCOMPARE(enabledSeen.at(1), QStringLiteral("000111"));   // Save sees the adding buttons
    QCOMPARE(m_bar->CurrentSate(), 0);
}

void tst_UsrBar::saveWithoutSaveStaticKeepsTheLastAnswer()
{
    // Given while browsing, outside any save; the answer has to outlast the click on skbEdit.
    m_bar->SaveStatic(true);
    m_bar->button(QStringLiteral("skbEdit"))->click();
    m_bar->button(QStringLiteral("skbSave"))->click();   // no handler: the earlier True stands
    QCOMPARE(m_bar->CurrentSate(), 0);
    QVERIFY(m_bar->SaveConfirmed());
}

void tst_UsrBar::delInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("messages");
    // The scripted No would make the result false if the question were asked, so true shows that
    // it was skipped.
    QTest::newRow("empty name asks nothing") << "" << kAnswerNo << true << 0;
    QTest::newRow("yes") << "张三" << kAnswerYes << true << 1;
    QTest::newRow("no") << "张三" << kAnswerNo << false << 1;
    // Only No stops the deletion; Cancel lets it go ahead like Yes.
    QTest::newRow("another answer") << "张三" << kAnswerCancel << true << 1;
}

void tst_UsrBar::delInfo()
{
    QFETCH(QString, name);
    QFETCH(int, answer);
    QFETCH(bool, result);
    QFETCH(int, messages);
    // Queued beforehand, since DelInfo needs its answer during the call.
    m_messages->script({answer});
    QCOMPARE(m_bar->DelInfo(name), result);
    QCOMPARE(m_messages->count(), messages);
    if (messages) {
        const TestSupport::RecordedMessage &m = m_messages->messages().constFirst();
        QCOMPARE(m.text, QStringLiteral("您确定要删除 ") + name + QStringLiteral(" 的信息?"));
        QCOMPARE(m.style, 36);
        QCOMPARE(m.title, MessageTitle());
    }
}

void tst_UsrBar::deleteNeedsLevel1_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("level 1") << "1" << true;
    QTest::newRow("level 2") << "2" << false;
    QTest::newRow("level 3") << "3" << false;
    // A level that is empty or not a number is refused just like 2 and 3.
    QTest::newRow("no level") << "" << false;
    QTest::newRow("not a number") << "x" << false;
}

void tst_UsrBar::deleteNeedsLevel1()
{
    QFETCH(QString, level);
    QFETCH(bool, allowed);
    OperatorLevel = level;
    QSignalSpy deletes(m_bar, &usrBar::DelData);
    m_bar->button(QStringLiteral("skbEdit"))->click();   // "保存" on, so that its change shows
    // Edit has switched this button off, so it is enabled by hand to let the click reach the level
    // check.
    m_bar->button(QStringLiteral("skbDelData"))->setEnabled(true);
    m_bar->button(QStringLiteral("skbDelData"))->click();
    QCOMPARE(deletes.count(), allowed ? 1 : 0);
    if (allowed) {
        QCOMPARE(m_messages->count(), 0);
        QVERIFY(!m_bar->button(QStringLiteral("skbSave"))->isEnabled());
        // An allowed deletion switches saving off but does not leave the editing state.
        QCOMPARE(m_bar->CurrentSate(), 2);
    } else {
        QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("你没有权限删除")});
        QCOMPARE(m_messages->messages().constFirst().style, 64);
        QVERIFY(m_bar->button(QStringLiteral("skbSave"))->isEnabled());
        // This is 000111 from Edit plus the delete button enabled above: a refusal changes no
        // button.
        QCOMPARE(enabledPattern(*m_bar), QStringLiteral("001111"));
    }
}

void tst_UsrBar::addNewEnable()
{
    QSignalSpy adds(m_bar, &usrBar::AddNew);
    m_bar->AddNewEnable();
    QVERIFY(m_bar->AddNewLocked());
    m_bar->button(QStringLiteral("skbAddNew"))->click();
    QCOMPARE(adds.count(), 1);
    // With the lock set, a click still raises AddNew, but the state stays 0 and only the add
    // button goes off, giving 011011 instead of 000111.
    QCOMPARE(m_bar->CurrentSate(), 0);
    QCOMPARE(enabledPattern(*m_bar), QStringLiteral("011011"));
    // Cancel enables it again, but the lock stays.
    m_bar->button(QStringLiteral("skbCancel"))->click();
    m_bar->button(QStringLiteral("skbAddNew"))->click();
    QCOMPARE(adds.count(), 2);
    QCOMPARE(m_bar->CurrentSate(), 0);
    QVERIFY(!m_bar->button(QStringLiteral("skbAddNew"))->isEnabled());
}

void tst_UsrBar::fixedSize()
{
    QCOMPARE(m_bar->size(), QSize(329, 20));   // 4935 × 305 twips
    m_bar->resize(600, 60);                     // 9000 × 900 twips
    QCOMPARE(m_bar->size(), QSize(329, 20));
    m_bar->setFixedSize(600, 60);
    QCOMPARE(m_bar->size(), QSize(329, 20));
    // The position is accepted while the size is overruled.
    m_bar->setGeometry(5, 5, 10, 10);
    QCOMPARE(m_bar->geometry(), QRect(5, 5, 329, 20));
}

void tst_UsrBar::closeClosesTheWindow()
{
    bool visibleDuringEvent = false;
    // Stays false if the event is never raised, so one check covers both that it came and that the
    // window was still open then.
    connect(m_bar, &usrBar::CloseForm, this, [this, &visibleDuringEvent] { visibleDuringEvent = m_window->isVisible(); });
    m_bar->button(QStringLiteral("skbClose"))->click();
    QVERIFY(visibleDuringEvent);
    QVERIFY(!m_window->isVisible());
}

void tst_UsrBar::closeClosesTheSubWindow()
{
    QMainWindow frame;
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    auto *child = new QWidget;
    child->setObjectName(QStringLiteral("frmMember"));
    // Sits in the child, two levels below the frame: the click has to close the enclosing
    // subwindow, not just the child and not the frame.
    auto *bar = new usrBar(child);
    QMdiSubWindow *sub = area->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QPointer<QMdiSubWindow> guard(sub);
    QSignalSpy closes(bar, &usrBar::CloseForm);
    bar->button(QStringLiteral("skbClose"))->click();
    QCOMPARE(closes.count(), 1);
    // Deletion on close waits for the event loop, so this keeps processing events until the
    // guarded pointer turns null.
    QTRY_VERIFY(!guard);
    QVERIFY(frame.isVisible());   // the frame stays
    QVERIFY(area->subWindowList().isEmpty());
}

void tst_UsrBar::showingAppendsTheSuffix()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("会员资料"));
    // Owned by the window, so no pointer is kept.
    new usrBar(&window);
    QVERIFY(!window.windowTitle().contains(GetAppTitle()));
    window.show();
    // Compared straight after show(), with no event processing between, so the suffix must be
    // added during that call.
    QCOMPARE(window.windowTitle(), QStringLiteral("会员资料-") + GetAppTitle());
}

QTEST_MAIN(tst_UsrBar)
#include "tst_usrbar.moc"
