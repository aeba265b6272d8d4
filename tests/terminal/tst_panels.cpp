#include "TerminalTestHelpers.h"

#include "data/keys/Password.h"
#include "data/Platform.h"
#include "data/session/SessionState.h"
#include "data/session/Transaction.h"
#include "data/modFunction.h"
#include "ledger/CardLogin.h"
#include "ledger/PinChange.h"
#include "ledger/modAccount.h"
#include "terminal/BalancePanel.h"
#include "terminal/TransactionPanel.h"
#include "ui/Messages.h"
#include "ui/PlatformGui.h"
#include "ui/RecordsLayout.h"
#include "ui/RecordsPreview.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <limits>
#include <memory>

using namespace TerminalTest;
using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::MessageRecorder;
using TestSupport::ProgramFolder;
using TestSupport::SpreadsheetRecorder;

namespace {

// The success message up to the amount. The new balance follows directly, so taking 100 from 3000
// gives this text plus "2900".
const QString kDone = QStringLiteral("操作成功! 您卡上有金额");

// The menu's panels in the order of its keys, which is the order in which
// frmMain knows them.
enum PanelKind { Withdrawal, Balance, Transfer, PinChange, Statements };

// The menu's keys as the design has them (typed here on their own): the key,
// its caption, the panel it opens.
struct MenuKey {
    const char *button;
    int index;
    QString caption;
    const char *panel;
};
const MenuKey kMenuKeys[] = {
    {"cmdAction", 0, QStringLiteral("提取存款"), "frmUser_1"},
    {"cmdAction", 1, QStringLiteral("查询余额"), "frmUser_2"},
    {"cmdAction", 2, QStringLiteral("本行转账"), "frmUser_3"},
    {"cmdAction", 3, QStringLiteral("修改密码"), "frmUser_4"},
    {"cmdPrint", -1, QStringLiteral("打印交易明细"), "frmUser_5"},
};

// What a panel showed at one timer timeout. Kept as values, because the widgets have already
// changed again when the test gets to compare them.
struct Tick {
    int value = 0;
    QString label;
    bool boxShown = false;
};

// Finds the timer by object name among the panel's descendants. Gives null for a null panel, so a
// test may pass a QPointer that has been cleared.
QTimer *timerOf(QWidget *panel)
{
    return panel ? panel->findChild<QTimer *>(QStringLiteral("Timer1")) : nullptr;
}

QWidget *boxOf(QWidget *panel)
{
    return panel ? panel->findChild<QWidget *>(QStringLiteral("picBar")) : nullptr;
}

// A missing label gives a marker instead of an empty string. Otherwise a check that the label is
// still empty would pass on a panel that has no label.
QString labelText(QWidget *panel)
{
    QLabel *label = panel ? panel->findChild<QLabel *>(QStringLiteral("Label1")) : nullptr;
    return label ? label->text() : QStringLiteral("<no label>");
}

// Writes down the objectName of every window that is asked to close.
class CloseRecorder final : public QObject
{
public:
    explicit CloseRecorder(QStringList *closes) : m_closes(closes) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_closes->append(watched->objectName());
        return false;
    }

private:
    QStringList *m_closes;
};

// Looks at the direct children of the host area and not deeper, since panels are parented there. A
// count of 1 after a second press of the same key shows that the open panel was reused.
int panelsOfKind(frmMain *menu, const char *name)
{
    int count = 0;
    for (QObject *child : menu->hostArea()->children()) {
        if (child->objectName() == QLatin1String(name))
            ++count;
    }
    return count;
}

// `count` withdrawals on the card: a statement of them fills hundreds of pages.
void fillLongHistory(int count)
{
    WriteTransaction t;
    QSqlQuery q(CurrentDb().connection());
    QVERIFY(q.exec(QStringLiteral(R"(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
        INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount", "date")
        SELECT '%2', -500000, '取出', i, '2024-03-05 10:20:30' FROM n)")
                       .arg(count)
                       .arg(kCard)));
    t.commit();
}

// A click that goes through the window system as a person's does: a modal
// window that holds the target's window swallows it (QTest's clicks on a
// widget go round the modality).
bool clickThroughWindow(QWidget *target)
{
    QWidget *top = target ? target->window() : nullptr;
    QWindow *handle = top ? top->windowHandle() : nullptr;
    if (!handle || !target->isVisible())
        return false;
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, target->mapTo(top, target->rect().center()));
    return true;
}

// Clicks `button` from a call of its own, so that an event loop the click
// runs (a modal question) does not hold the caller (a driving timer, which
// does not fire again while its own call runs).
void pressLater(QPushButton *button)
{
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

QPrintDialog *visiblePrintDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QPrintDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A question the print dialog asks of its own (a file that is there already).
QMessageBox *visibleQuestionOf(QWidget *dialog)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        for (QWidget *up = box; box && box->isVisible() && up; up = up->parentWidget()) {
            if (up == dialog)
                return box;
        }
    }
    return nullptr;
}

// The toolkit's print dialog set to write a PDF file (the last entry of its
// printer list) at `path`, and its print button.
QPushButton *printToFile(QPrintDialog *dialog, const QString &path)
{
    auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
    auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    if (!printers || !file || !buttons || printers->count() == 0)
        return nullptr;
    printers->setCurrentIndex(printers->count() - 1);
    if (!file->isEnabled())
        return nullptr;
    file->setText(path);
    return buttons->button(QDialogButtonBox::Ok);
}

} // namespace

class tst_Panels final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QuietOffscreenWarnings(); }
    void init();
    void cleanup();

    void eachKeyOpensItsPanel_data();
    void eachKeyOpensItsPanel();
    void exitCardClosesInTheMenusOrder_data();
    void exitCardClosesInTheMenusOrder();
    void exactlyHundredTicks();
    void startTwiceOperatesOnce();
    void closedMidSequencePostsNothing_data();
    void closedMidSequencePostsNothing();
    void balanceNotRefreshedWhenShownAgain();
    void statementsEachRunTheirOwnSequence();
    void exitCardClosesTheStatementPreview();
    void exitCardWhileTheStatementPrints();
    void exitCardWhileThePrintDialogIsOpen();
    void exitCardWhileThePrintDialogAsks();
    void statementRowsGoStraightIntoTheSheet();
    void oneOfEachKindAndStacking();
    void menuStartsWithNothingWithdrawn();
    void withdrawalRefusalsKeepTheBox_data();
    void withdrawalRefusalsKeepTheBox();
    void transferRefusalFocus();
    void pinChange_data();
    void pinChange();
    void databaseErrorAtTheEndLeavesThePanelIdle();
    void swallowedWithdrawalIsNoSuccess();
    void transferPastTheTargetsRangeRefused();
    void balanceBeyondTheRangeIsOneClearMessage();
    void swallowedPinChangeIsNoSuccess();
    void refusalAtTheEndLeavesThePanelIdle();

private:
    frmMain *openMenu();
    // The menu (opened when it is not) with the panel of `kind` opened by a
    // press of its key; nullptr, the test failed, when that is not the panel.
    TransactionPanel *openPanel(PanelKind kind);
    // The statements panel's "all entries" over `rows` withdrawals, with no
    // spreadsheet program: the preview that opens.
    RecordsPreview *openStatementPreview(int rows);

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    // Watches the menu without owning it. It turns null when the menu is destroyed after the card
    // is taken out, which is how tests wait for that.
    QPointer<frmMain> m_menu;
};

// Sets the starting point that the numbers in the tests rely on: kCard holds 3000 yuan, kOtherCard
// has no entries and so a balance of zero. CurrentWithdrawn is not reset here, because opening the
// menu does that.
void tst_Panels::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, kPin);
    AddMember(kOtherCard, kOtherPin, QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(3000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    // These tests skip the login screen, so the card and the session number that a login would
    // have set are filled in by hand.
    CurrentCardID = kCard;
    CurrentLogInCount = QStringLiteral("1");
    m_messages = std::make_unique<MessageRecorder>();
    RegisterStartScreen(&ShowNewStartScreen);
}

void tst_Panels::cleanup()
{
    closeEverything();
    RegisterStartScreen({});
    // A test that installed the preview leaves none behind for the next.
    Platform::SetRecordsPreviewer({});
    Platform::SetPreviewCheck({});
    Platform::SetProgressFactory({});
    m_messages.reset();
    m_folder.reset();
}

// Returns null if the window does not appear in time. It cannot use QVERIFY itself, as that macro
// returns without a value, so each caller has to check the result.
frmMain *tst_Panels::openMenu()
{
    m_menu = new frmMain;
    m_menu->show();
    if (!QTest::qWaitForWindowExposed(m_menu))
        return nullptr;
    return m_menu;
}

TransactionPanel *tst_Panels::openPanel(PanelKind kind)
{
    frmMain *menu = m_menu ? m_menu.data() : openMenu();
    const MenuKey &key = kMenuKeys[kind];
    if (!menu || !click(button(menu, key.button, key.index))) {
        QTest::qFail("the menu or its key is not there", __FILE__, __LINE__);
        return nullptr;
    }
    TransactionPanel *panel = menu->panel(kind);
    if (!panel || panel->objectName() != QLatin1String(key.panel) || !panel->isVisible()) {
        QTest::qFail(qPrintable(QStringLiteral("the key %1 did not show %2").arg(key.caption, key.panel)), __FILE__,
                     __LINE__);
        return nullptr;
    }
    return panel;
}

RecordsPreview *tst_Panels::openStatementPreview(int rows)
{
    fillLongHistory(rows);
    InstallPreviewAndProgress([] { return false; });
    TransactionPanel *panel = openPanel(Statements);
    if (!panel || !click(button(panel, "skinButton4")))
        return nullptr;
    if (!QTest::qWaitFor([] { return openWindow<RecordsPreview>() != nullptr; }, 10000)) {
        QTest::qFail("no statement preview", __FILE__, __LINE__);
        return nullptr;
    }
    return openWindow<RecordsPreview>();
}

void tst_Panels::eachKeyOpensItsPanel_data()
{
    QTest::addColumn<int>("kind");
    for (int kind = Withdrawal; kind <= Statements; ++kind)
        QTest::newRow(kMenuKeys[kind].panel) << kind;
}

void tst_Panels::eachKeyOpensItsPanel()
{
    QFETCH(int, kind);
    const MenuKey &key = kMenuKeys[kind];
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(button(menu, key.button, key.index)->Caption(), key.caption);
    // Another panel first, so that this one is the last one shown and on top.
    QVERIFY(openPanel(kind == Withdrawal ? Transfer : Withdrawal));
    QPointer<TransactionPanel> panel = openPanel(PanelKind(kind));
    QVERIFY(panel);
    QCOMPARE(menu->lastPanel(), kind);
    QCOMPARE(panel->parentWidget(), menu->hostArea());
    QCOMPARE(panel->pos(), QPoint(0, 0));
    QCOMPARE(menu->hostArea()->children().last(), panel.data());
    // Pressed again: the same panel, still the only one of its kind.
    QCOMPARE(openPanel(PanelKind(kind)), panel.data());
    QCOMPARE(panelsOfKind(menu, key.panel), 1);
    QCOMPARE(menu->panel(-1), nullptr);
    QCOMPARE(menu->panel(Statements + 1), nullptr);
}

void tst_Panels::exitCardClosesInTheMenusOrder_data()
{
    QTest::addColumn<QList<int>>("opened");      // in the order they are opened
    QTest::addColumn<QList<int>>("closedFirst"); // closed again before 退卡
    QTest::addColumn<QStringList>("closed");     // what 退卡 closes, in its order
    QTest::newRow("every panel, opened backwards")
        << QList<int>{Statements, PinChange, Transfer, Balance, Withdrawal} << QList<int>{}
        << QStringList{"frmUser_1", "frmUser_2", "frmUser_3", "frmUser_4", "frmUser_5", "frmMain"};
    QTest::newRow("transfer and statements")
        << QList<int>{Statements, Transfer} << QList<int>{} << QStringList{"frmUser_3", "frmUser_5", "frmMain"};
    QTest::newRow("one closed again") << QList<int>{Withdrawal, PinChange} << QList<int>{Withdrawal}
                                      << QStringList{"frmUser_4", "frmMain"};
    QTest::newRow("none") << QList<int>{} << QList<int>{} << QStringList{"frmMain"};
}

void tst_Panels::exitCardClosesInTheMenusOrder()
{
    QFETCH(QList<int>, opened);
    QFETCH(QList<int>, closedFirst);
    QFETCH(QStringList, closed);
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QStringList closes;
    CloseRecorder recorder(&closes);
    menu->installEventFilter(&recorder);
    for (int kind : opened) {
        TransactionPanel *panel = openPanel(PanelKind(kind));
        QVERIFY(panel);
        panel->installEventFilter(&recorder);
    }
    for (int kind : closedFirst) {
        QPointer<TransactionPanel> panel = menu->panel(kind);
        QVERIFY(panel);
        panel->removeEventFilter(&recorder);
        panel->close();
        QTRY_VERIFY(panel.isNull());
    }
    QVERIFY(click(button(menu, "cmdExitCard")));
    QCOMPARE(closes, closed);
    QVERIFY(openWindow<frmLogo>());
    QTRY_VERIFY(m_menu.isNull());
}

void tst_Panels::exactlyHundredTicks()
{
    TransactionPanel *panel = openPanel(Balance);
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("frmUser_2"));
    QVERIFY(panel->isSequenceRunning());
    QVERIFY(boxOf(panel)->isHidden());
    QCOMPARE(panel->progressValue(), 0);
    QCOMPARE(labelText(panel), QString());

    QList<Tick> ticks;
    connect(timerOf(panel), &QTimer::timeout, panel, [&ticks, panel] {
        ticks.append(Tick{panel->progressValue(), labelText(panel), !boxOf(panel)->isHidden()});
    });
    QTRY_VERIFY(!labelText(panel).isEmpty());
    QCOMPARE(ticks.size(), 100);
    for (int i = 0; i < 99; ++i) {
        QCOMPARE(ticks.at(i).value, i + 1);
        QCOMPARE(ticks.at(i).label, QString());
        QVERIFY(ticks.at(i).boxShown);
    }
    QCOMPARE(ticks.at(99).value, 100);
    QCOMPARE(ticks.at(99).label, QStringLiteral("您卡上有金额: 3000 元"));
    QVERIFY(!ticks.at(99).boxShown);
    QVERIFY(!panel->isSequenceRunning());
    QCoreApplication::processEvents();
    QCOMPARE(ticks.size(), 100);
    QVERIFY(m_messages->texts().isEmpty());
}

void tst_Panels::startTwiceOperatesOnce()
{
    QPointer<TransactionPanel> panel = openPanel(Withdrawal);
    QVERIFY(panel);
    QVERIFY(click(button(panel, "skbIsLb", 1)));
    QCOMPARE(box(panel, "UsrCur")->Text(), QStringLiteral("100"));
    QVERIFY(click(button(panel, "skinButton1")));
    QVERIFY(panel->isSequenceRunning());
    // While it runs: another amount and another press. The first request stands.
    QTRY_VERIFY(panel->progressValue() >= 5);
    QVERIFY(click(button(panel, "skbIsLb", 5)));
    QCOMPARE(box(panel, "UsrCur")->Text(), QStringLiteral("500"));
    QVERIFY(click(button(panel, "skinButton1")));
    QVERIFY(click(button(panel, "skinButton1")));

    QTRY_VERIFY(panel.isNull());
    QCOMPARE(m_messages->texts(), QStringList{kDone + QStringLiteral("2900")});
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 1);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(2900));
    QCOMPARE(CurrentWithdrawn, Money::fromYuan(100));
}

// Two ways to end a running panel: taking the card out destroys the menu with its panels, while
// closing the panel leaves the menu open.
void tst_Panels::closedMidSequencePostsNothing_data()
{
    QTest::addColumn<bool>("takeCardOut");
    QTest::newRow("card taken out") << true;
    QTest::newRow("panel closed") << false;
}

void tst_Panels::closedMidSequencePostsNothing()
{
    QFETCH(bool, takeCardOut);
    QPointer<TransactionPanel> panel = openPanel(Withdrawal);
    QVERIFY(panel);
    frmMain *menu = m_menu;
    QVERIFY(click(button(panel, "skbIsLb", 0)));
    QVERIFY(click(button(panel, "skinButton1")));
    QPointer<QTimer> timer = timerOf(panel);
    QTRY_VERIFY(panel->progressValue() >= 3);
    QVERIFY(panel->progressValue() < 100);

    if (takeCardOut) {
        QVERIFY(click(button(menu, "cmdExitCard")));
        QVERIFY(openWindow<frmLogo>());
        QTRY_VERIFY(m_menu.isNull());
    } else {
        panel->close();
    }
    QTRY_VERIFY(panel.isNull());
    QVERIFY(timer.isNull());

    // A clock: a panel of its own that needs the same 100 ticks. When it is
    // done, the closed sequence would long have ended too.
    auto *clock = new BalancePanel;
    clock->show();
    QTRY_VERIFY_WITH_TIMEOUT(!labelText(clock).isEmpty(), 10000);
    delete clock;

    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 0);
    QVERIFY(m_messages->texts().isEmpty());
    QCOMPARE(CurrentWithdrawn, Money());
}

void tst_Panels::balanceNotRefreshedWhenShownAgain()
{
    QPointer<TransactionPanel> first = openPanel(Balance);
    QVERIFY(first);
    frmMain *menu = m_menu;
    QTRY_COMPARE(labelText(first), QStringLiteral("您卡上有金额: 3000 元"));

    AddLedgerRow(kCard, Money::fromYuan(500), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    QVERIFY(click(button(menu, "cmdAction", 1)));
    QCOMPARE(menu->panel(1), first.data());
    QCOMPARE(panelsOfKind(menu, "frmUser_2"), 1);
    QVERIFY(!first->isSequenceRunning());
    QCOMPARE(first->progressValue(), 100);
    QCoreApplication::processEvents();
    QCOMPARE(labelText(first), QStringLiteral("您卡上有金额: 3000 元"));

    // 返回, then open again: a new panel, a new sequence, the balance at its end.
    QVERIFY(click(button(first, "skinButton2")));
    QTRY_VERIFY(first.isNull());
    QVERIFY(click(button(menu, "cmdAction", 1)));
    TransactionPanel *second = menu->panel(1);
    QVERIFY(second);
    QVERIFY(second->isSequenceRunning());
    // Posted by another panel while the sequence runs: included.
    AddLedgerRow(kCard, Money::fromUnits(5000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    QTRY_COMPARE(labelText(second), QStringLiteral("您卡上有金额: 3500.5 元"));
}

void tst_Panels::statementsEachRunTheirOwnSequence()
{
    SpreadsheetRecorder sheets;
    QPointer<TransactionPanel> panel = openPanel(Statements);
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("frmUser_5"));
    QVERIFY(!panel->isSequenceRunning());

    QList<int> values;
    connect(timerOf(panel), &QTimer::timeout, panel, [&values, panel] { values.append(panel->progressValue()); });

    // This session: nothing posted yet.
    QVERIFY(click(button(panel, "skinButton2")));
    QTRY_COMPARE(m_messages->texts(), QStringList{QStringLiteral("暂无记录数据")});
    QCOMPARE(values.size(), 100);
    QVERIFY(boxOf(panel)->isHidden());
    QCOMPARE(panel->progressValue(), 100);
    QVERIFY(sheets.paths().isEmpty());

    // All entries: a new sequence from an empty bar; a press of another
    // statement while it runs does not replace it.
    QVERIFY(click(button(panel, "skinButton4")));
    QTRY_VERIFY(values.size() > 100);
    QCOMPARE(values.at(100), 1);
    QVERIFY(click(button(panel, "skinButton2")));
    QTRY_COMPARE(sheets.paths().size(), 1);
    QCOMPARE(values.size(), 200);
    QCOMPARE(m_messages->count(), 1);
    const QList<QStringList> rows = TestSupport::ReadXlsx(sheets.paths().first());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().size(), 7);
    QCOMPARE(rows.first().at(0), kCard);
    QCOMPARE(rows.first().at(2), QStringLiteral("存入"));
    QVERIFY(panel);   // the statement panel stays open

    // Month checks: nothing starts.
    m_messages->clear();
    QVERIFY(click(button(panel, "skinButton3")));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("请指定月份")});
    QCOMPARE(panel->focusWidget(), box(panel, "UsrM")->lineEdit());
    type(box(panel, "UsrM"), QStringLiteral("13"));
    QVERIFY(click(button(panel, "skinButton3")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("请输入合法月份"));
    QCOMPARE(panel->focusWidget(), box(panel, "UsrM")->lineEdit());
    QVERIFY(!panel->isSequenceRunning());
    QCOMPARE(values.size(), 200);
}

// No spreadsheet program and a long history: the preview opens at once and
// lays its pages out in the background; 退卡 takes it away in the middle of
// that, with the panel and the menu.
void tst_Panels::exitCardClosesTheStatementPreview()
{
    SpreadsheetRecorder sheets;
    QPointer<RecordsPreview> preview = openStatementPreview(40000);
    QVERIFY(preview);
    frmMain *menu = m_menu;
    QPointer<TransactionPanel> panel = menu->panel(Statements);
    QCOMPARE(preview->pageLayout().rowCount(), 40001);
    QTRY_VERIFY(preview->paintedPages() > 0);
    QVERIFY(!preview->isLaidOut());
    QVERIFY(sheets.paths().isEmpty());
    QVERIFY(m_messages->texts().isEmpty());
    // The preview leaves the keys uncovered.
    SkinButton *exitCard = button(menu, "cmdExitCard");
    const QRect keys(exitCard->mapToGlobal(QPoint(0, 0)), exitCard->size());
    QVERIFY(!preview->frameGeometry().intersects(keys));

    QVERIFY(click(exitCard));
    QTRY_VERIFY(preview.isNull());
    QTRY_VERIFY(m_menu.isNull());
    QVERIFY(panel.isNull());
    Platform::SetRecordsPreviewer({});
    Platform::SetProgressFactory({});
}

// 打印 in the preview of a long statement, 打印(P) in the print dialog, and
// 退卡 while the pages go out: the print stops, its half-written file goes,
// the card comes back, and nothing is freed twice. The steps are driven from
// a timer, so that the sequence runs the same whether the dialog returns at
// once or holds the caller.
void tst_Panels::exitCardWhileTheStatementPrints()
{
    QPointer<RecordsPreview> preview = openStatementPreview(40000);
    QVERIFY(preview);
    auto *print = preview->findChild<QToolButton *>(QStringLiteral("btnPrint"));
    QVERIFY(print);
    SkinButton *exitCard = button(m_menu, "cmdExitCard");
    const QString pdf = m_folder->file(QStringLiteral("statement.pdf"));

    enum Step { WaitForDialog, WaitForPages, CardOut, GaveUp };
    Step step = WaitForDialog;
    bool printingWhenOut = false;
    QTimer driver;
    driver.setInterval(5);
    connect(&driver, &QTimer::timeout, this, [&] {
        if (step == WaitForDialog) {
            if (QPrintDialog *dialog = visiblePrintDialog()) {
                QPushButton *ok = printToFile(dialog, pdf);
                if (!ok) {
                    dialog->reject();
                    step = GaveUp;
                    return;
                }
                pressLater(ok);
                step = WaitForPages;
            }
        } else if (step == WaitForPages && QFileInfo(pdf).size() > 0) {
            printingWhenOut = preview && preview->isPrinting();
            step = clickThroughWindow(exitCard) ? CardOut : GaveUp;
        }
    });
    driver.start();
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(step == CardOut || step == GaveUp, 30000);
    QCOMPARE(step, CardOut);
    QVERIFY(printingWhenOut);
    QTRY_VERIFY(m_menu.isNull());
    QTRY_VERIFY(preview.isNull());
    QVERIFY(openWindow<frmLogo>());
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(!visiblePrintDialog());
    QVERIFY(m_messages->texts().isEmpty());
}

// 退卡 while the print dialog is open: the dialog holds nothing but itself;
// it goes with the preview and the card comes back.
void tst_Panels::exitCardWhileThePrintDialogIsOpen()
{
    QPointer<RecordsPreview> preview = openStatementPreview(3000);
    QVERIFY(preview);
    auto *print = preview->findChild<QToolButton *>(QStringLiteral("btnPrint"));
    QVERIFY(print);
    SkinButton *exitCard = button(m_menu, "cmdExitCard");

    // A dialog that held the menu would swallow the click; it is closed after
    // a while so that the test ends either way.
    int ticksSinceClick = -1;
    QPointer<QPrintDialog> seen;
    QTimer driver;
    driver.setInterval(5);
    connect(&driver, &QTimer::timeout, this, [&] {
        if (ticksSinceClick < 0) {
            if ((seen = visiblePrintDialog()))
                ticksSinceClick = clickThroughWindow(exitCard) ? 0 : 1000;
        } else if (++ticksSinceClick == 200 && seen) {
            seen->reject();
        }
    });
    driver.start();
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ticksSinceClick >= 0, 10000);
    QTRY_VERIFY(m_menu.isNull());
    QVERIFY2(ticksSinceClick < 200, "退卡 was held by the print dialog");
    QTRY_VERIFY(preview.isNull());
    QTRY_VERIFY(seen.isNull());
    QVERIFY(openWindow<frmLogo>());
}

// 打印(P) on a file that is there already: the dialog asks whether to
// replace it, in an event loop of its own. 退卡 still comes through; the
// question is answered No, the file stays as it was, and the dialog goes
// once its code has left that loop.
void tst_Panels::exitCardWhileThePrintDialogAsks()
{
    const QString pdf = m_folder->file(QStringLiteral("kept.pdf"));
    {
        QFile kept(pdf);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    QPointer<RecordsPreview> preview = openStatementPreview(3000);
    QVERIFY(preview);
    auto *print = preview->findChild<QToolButton *>(QStringLiteral("btnPrint"));
    QVERIFY(print);
    SkinButton *exitCard = button(m_menu, "cmdExitCard");

    enum Step { WaitForDialog, WaitForQuestion, CardOut, GaveUp };
    Step step = WaitForDialog;
    QPointer<QPrintDialog> dialog;
    QPointer<QMessageBox> question;
    int ticks = 0;
    QTimer driver;
    driver.setInterval(5);
    connect(&driver, &QTimer::timeout, this, [&] {
        if (step == WaitForDialog) {
            if ((dialog = visiblePrintDialog())) {
                QPushButton *ok = printToFile(dialog, pdf);
                if (!ok) {
                    dialog->reject();
                    step = GaveUp;
                    return;
                }
                pressLater(ok);
                step = WaitForQuestion;
            }
        } else if (step == WaitForQuestion && (question = visibleQuestionOf(dialog))) {
            step = clickThroughWindow(exitCard) ? CardOut : GaveUp;
        } else if (step == CardOut && ++ticks == 200 && m_menu) {
            // Held: answer and close so that the test ends.
            if (question)
                question->done(QMessageBox::No);
            if (dialog)
                dialog->reject();
        }
    });
    driver.start();
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(step == CardOut || step == GaveUp, 10000);
    QCOMPARE(step, CardOut);
    QTRY_VERIFY(m_menu.isNull());
    QVERIFY2(ticks < 200, "退卡 was held by the print dialog's question");
    QTRY_VERIFY(preview.isNull());
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(question.isNull());
    QVERIFY(openWindow<frmLogo>());
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
}

// With a spreadsheet program the statement's rows go from the database's
// cursor into the sheet as they come: while the sheet is written the session
// streams (and is busy for anything else), and no total is known until the
// last row.
void tst_Panels::statementRowsGoStraightIntoTheSheet()
{
    {
        WriteTransaction t;
        QSqlQuery q(CurrentDb().connection());
        QVERIFY(q.exec(QStringLiteral(R"(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
            INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount", "date")
            SELECT '%1', -500000, '取出', i, '2024-03-05 10:20:30' FROM n)")
                           .arg(kCard)));
        t.commit();
    }
    SpreadsheetRecorder sheets;
    struct Watch final : Platform::ProgressSink {
        QList<QPair<bool, qint64>> &seen;
        explicit Watch(QList<QPair<bool, qint64>> &s) : seen(s) {}
        bool advance(qint64, qint64 total) override
        {
            seen.append({CurrentDb().isStreaming(), total});
            return true;
        }
    };
    QList<QPair<bool, qint64>> seen;
    Platform::SetProgressFactory([&seen](const QString &, QObject *) { return std::make_unique<Watch>(seen); });
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdPrint")));
    QPointer<TransactionPanel> panel = menu->panel(4);
    QVERIFY(click(button(panel, "skinButton4")));
    QTRY_COMPARE(sheets.paths().size(), 1);
    Platform::SetProgressFactory({});
    QCOMPARE(TestSupport::ReadXlsx(sheets.paths().first()).size(), 6001);
    QVERIFY(m_messages->texts().isEmpty());
    QVERIFY(!seen.isEmpty());
    QVERIFY(seen.contains(qMakePair(true, qint64(-1))));
    QVERIFY(!CurrentDb().isStreaming());
}

void tst_Panels::oneOfEachKindAndStacking()
{
    QPointer<TransactionPanel> withdrawal = openPanel(Withdrawal);
    QVERIFY(withdrawal);
    frmMain *menu = m_menu;
    QCOMPARE(withdrawal->pos(), QPoint(0, 0));
    QCOMPARE(withdrawal->parentWidget(), menu->hostArea());
    QVERIFY(click(button(menu, "cmdAction", 2)));
    QPointer<TransactionPanel> transfer = menu->panel(2);
    QVERIFY(withdrawal && transfer);
    QCOMPARE(menu->lastPanel(), 2);
    const QPoint middle = menu->hostArea()->rect().center();
    auto topPanelAt = [menu](const QPoint &point) -> QWidget * {
        QWidget *hit = menu->hostArea()->childAt(point);
        while (hit && hit->parentWidget() != menu->hostArea())
            hit = hit->parentWidget();
        return hit;
    };
    QCOMPARE(topPanelAt(middle), transfer.data());
    QVERIFY(withdrawal->isVisible());

    QVERIFY(click(button(menu, "cmdAction", 0)));
    QCOMPARE(menu->panel(0), withdrawal.data());
    QCOMPARE(panelsOfKind(menu, "frmUser_1"), 1);
    QCOMPARE(topPanelAt(middle), withdrawal.data());

    QVERIFY(click(button(menu, "cmdAction", 3)));
    QVERIFY(click(button(menu, "cmdPrint")));
    QCOMPARE(menu->lastPanel(), 4);
    QVERIFY(click(button(menu, "cmdExitCard")));
    QVERIFY(openWindow<frmLogo>());
    QTRY_VERIFY(m_menu.isNull());
    QVERIFY(withdrawal.isNull());
    QVERIFY(transfer.isNull());
}

void tst_Panels::menuStartsWithNothingWithdrawn()
{
    // Left over from an earlier customer, 950 would leave only 50 of the 1000 yuan that one login
    // may withdraw.
    CurrentWithdrawn = Money::fromYuan(950);
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(CurrentWithdrawn, Money());
}

void tst_Panels::withdrawalRefusalsKeepTheBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("empty") << QString() << QStringLiteral("必填项,不允许为空!");
    QTest::newRow("not a multiple of 50") << QStringLiteral("120") << QStringLiteral("您提取地金额必须为50地倍数!");
    QTest::newRow("not an amount") << QStringLiteral("1.2.3") << QStringLiteral("请输入正确的金额!");
    QTest::newRow("past the session's limit")
        << QStringLiteral("2000") << QStringLiteral("您本次登录提取的金额已经超过了1000元,此次操作中止!");
}

void tst_Panels::withdrawalRefusalsKeepTheBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    TransactionPanel *panel = openPanel(Withdrawal);
    QVERIFY(panel);
    UsrText *amount = box(panel, "UsrCur");
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("lblCur"))->text(), QStringLiteral("3000"));

    if (!typed.isEmpty())
        type(amount, typed);
    QVERIFY(click(button(panel, "skinButton1")));
    QCOMPARE(m_messages->texts(), QStringList{refusal});
    QCOMPARE(panel->focusWidget(), amount->lineEdit());
    QCOMPARE(amount->Text(), typed);
    QVERIFY(!panel->isSequenceRunning());
    // Refused once, the box takes another try and is refused again the same way.
    QVERIFY(click(button(panel, "skinButton1")));
    QCOMPARE(m_messages->texts(), (QStringList{refusal, refusal}));
    QCOMPARE(amount->Text(), typed);
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 0);
}

void tst_Panels::transferRefusalFocus()
{
    TransactionPanel *panel = openPanel(Transfer);
    QVERIFY(panel);
    UsrText *target = box(panel, "UsrText1");
    UsrText *amount = box(panel, "UsrCur");

    QVERIFY(click(button(panel, "skinButton2")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("必填项,不允许为空!"));
    QCOMPARE(panel->focusWidget(), target->lineEdit());

    type(target, kCard);
    type(amount, QStringLiteral("100"));
    target->lineEdit()->setFocus();
    QVERIFY(click(button(panel, "skinButton2")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("不可以针对自己做此操作!"));
    QVERIFY(panel->focusWidget() != amount->lineEdit());

    target->setText(QStringLiteral("622200000000009"));
    target->lineEdit()->setFocus();
    QVERIFY(click(button(panel, "skinButton2")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("您输入的卡号有误!"));
    QVERIFY(panel->focusWidget() != amount->lineEdit());

    target->setText(kOtherCard);
    amount->setText(QStringLiteral("3000.5"));
    target->lineEdit()->setFocus();
    QVERIFY(click(button(panel, "skinButton2")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("您卡上没有这么多的钱!"));
    QCOMPARE(panel->focusWidget(), amount->lineEdit());
    QVERIFY(!panel->isSequenceRunning());
    QCOMPARE(m_messages->count(), 4);
}

// An empty refusal marks the row that must be accepted. "both empty" and "five" have matching
// entries and still get the length message, while "second empty" gets the mismatch message: the
// length is judged by the first entry, and only then are the two compared.
void tst_Panels::pinChange_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("refusal");

    const QString length = QStringLiteral("密码长度必须为6位,请重试!!");
    const QString mismatch = QStringLiteral("密码二次输入有误,请重试!!");
    QTest::newRow("both empty") << "" << "" << length;
    QTest::newRow("five") << "12345" << "12345" << length;
    QTest::newRow("seven") << "1234567" << "1234567" << length;
    QTest::newRow("second empty") << "abc123" << "" << mismatch;
    QTest::newRow("case differs") << "abcDEF" << "ABCdef" << mismatch;
    QTest::newRow("accepted with letters") << "abcDEF" << "abcDEF" << QString();
}

void tst_Panels::pinChange()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, refusal);

    const QString otherHashBefore = ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("CardPsw"),
                                                           {{QStringLiteral("卡号"), kOtherCard}}));
    QPointer<TransactionPanel> panel = openPanel(PinChange);
    QVERIFY(panel);
    if (!first.isEmpty())
        type(edit(panel, "txtPsw1"), first);
    if (!second.isEmpty())
        type(edit(panel, "txtPsw2"), second);
    QVERIFY(click(button(panel, "skinButton2")));
    if (!refusal.isEmpty()) {
        QCOMPARE(m_messages->texts(), QStringList{refusal});
        QVERIFY(!panel->isSequenceRunning());
        QCOMPARE(edit(panel, "txtPsw1")->text(), first);
        QVERIFY(CardLogin(kCard, kPin));
        return;
    }
    QVERIFY(panel->isSequenceRunning());
    QTRY_VERIFY(panel.isNull());
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("密码成功修改")});
    QVERIFY(!CardLogin(kCard, kPin));
    QVERIFY(CardLogin(kCard, first));
    QVERIFY(!CardLogin(kCard, first.toUpper()));
    const QString stored = ResultText(
        LookupField(QStringLiteral("tblMember"), QStringLiteral("CardPsw"), {{QStringLiteral("卡号"), kCard}}));
    QVERIFY(!stored.contains(first));
    QCOMPARE(ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("CardPsw"),
                                    {{QStringLiteral("卡号"), kOtherCard}})),
             otherHashBefore);
}

void tst_Panels::databaseErrorAtTheEndLeavesThePanelIdle()
{
    QPointer<TransactionPanel> panel = openPanel(Withdrawal);
    QVERIFY(panel);
    QVERIFY(click(button(panel, "skbIsLb", 1)));
    QVERIFY(click(button(panel, "skinButton1")));
    TestSupport::PlantFailingLedgerInsert(QString());
    QTRY_COMPARE(m_messages->count(), 1);
    QVERIFY(m_messages->lastText().startsWith(QStringLiteral("数据库操作失败")));
    QVERIFY(m_messages->lastText().contains(QStringLiteral("disk on fire")));
    QVERIFY(panel);
    QVERIFY(!panel->isSequenceRunning());
    QCOMPARE(panel->progressValue(), 0);
    QVERIFY(boxOf(panel)->isHidden());
    QCOMPARE(box(panel, "UsrCur")->Text(), QStringLiteral("100"));
    QCOMPARE(CurrentWithdrawn, Money());
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 0);
}

// A trigger planted while the terminal runs swallows the withdrawal's row: the
// customer is told that the operation failed, never "操作成功".
void tst_Panels::swallowedWithdrawalIsNoSuccess()
{
    QPointer<TransactionPanel> panel = openPanel(Withdrawal);
    QVERIFY(panel);
    QVERIFY(click(button(panel, "skbIsLb", 1)));
    QVERIFY(click(button(panel, "skinButton1")));
    TestSupport::PlantSwallowedLedgerInsert();
    QTRY_COMPARE(m_messages->count(), 1);
    const QString text = m_messages->lastText();
    QVERIFY2(text.startsWith(QString::fromUtf16(kDatabaseFailurePrefix) + QLatin1Char('\n')), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("没有记账")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("操作成功")), qPrintable(text));
    QVERIFY(panel);
    QVERIFY(!panel->isSequenceRunning());
    QCOMPARE(CurrentWithdrawn, Money());
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 0);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(3000));
}

void tst_Panels::transferPastTheTargetsRangeRefused()
{
    AddLedgerRow(kOtherCard, Money::fromUnits(std::numeric_limits<qint64>::max() - Money::fromYuan(50).units()),
                 int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    TransactionPanel *panel = openPanel(Transfer);
    QVERIFY(panel);
    UsrText *target = box(panel, "UsrText1");
    UsrText *amount = box(panel, "UsrCur");
    type(target, kOtherCard);
    type(amount, QStringLiteral("100"));
    target->lineEdit()->setFocus();
    QVERIFY(click(button(panel, "skinButton2")));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("转账金额过大,对方卡上余额将超出可记账的范围,无法转账!")});
    QCOMPARE(panel->focusWidget(), amount->lineEdit());
    QVERIFY(!panel->isSequenceRunning());
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("转出")), 0);
}

// Rows planted in the database sum to more than the money range: the balance
// panel says so in one message of its own, without an engine's "overflow".
void tst_Panels::balanceBeyondTheRangeIsOneClearMessage()
{
    // The largest amount fits on its own. Together with the 3000 from init() the sum no longer
    // fits into 64 bits.
    const Money most = Money::fromUnits(std::numeric_limits<qint64>::max());
    AddLedgerRow(kCard, most, int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 1)));
    QTRY_COMPARE(m_messages->count(), 1);
    QCOMPARE(m_messages->lastText(),
             QStringLiteral("卡 %1 的账目合计超出了可记账的范围，无法计算余额，本次操作未完成。").arg(kCard));
    QCOMPARE(m_messages->messages().constFirst().style, 64);
}

// The card password's UPDATE is swallowed: no "密码成功修改", the old password
// still opens the card.
void tst_Panels::swallowedPinChangeIsNoSuccess()
{
    QPointer<TransactionPanel> panel = openPanel(PinChange);
    QVERIFY(panel);
    type(edit(panel, "txtPsw1"), QStringLiteral("246810"));
    type(edit(panel, "txtPsw2"), QStringLiteral("246810"));
    QVERIFY(click(button(panel, "skinButton2")));
    QVERIFY(panel->isSequenceRunning());
    TestSupport::PlantSwallowedMemberUpdate();
    QTRY_COMPARE(m_messages->count(), 1);
    const QString text = m_messages->lastText();
    QVERIFY2(text.startsWith(QString::fromUtf16(kDatabaseFailurePrefix)), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf16(kPinNotChanged)), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("密码成功修改")), qPrintable(text));
    QVERIFY(panel);
    QVERIFY(!panel->isSequenceRunning());
    QVERIFY(CardLogin(kCard, kPin));
    QVERIFY(!CardLogin(kCard, QStringLiteral("246810")));
}

void tst_Panels::refusalAtTheEndLeavesThePanelIdle()
{
    QPointer<TransactionPanel> panel = openPanel(Withdrawal);
    QVERIFY(panel);
    QVERIFY(click(button(panel, "skbIsLb", 5)));
    QVERIFY(click(button(panel, "skinButton1")));
    QVERIFY(panel->isSequenceRunning());
    // Another terminal empties the card while the bar fills.
    AddLedgerRow(kCard, Money::fromYuan(-2800), int(LedgerAction::Withdrawal), {}, {}, 9);
    QTRY_COMPARE(m_messages->texts(), QStringList{QStringLiteral("您卡上没有这么多的钱!")});
    QVERIFY(panel);
    QVERIFY(!panel->isSequenceRunning());
    QCOMPARE(panel->progressValue(), 0);
    QVERIFY(boxOf(panel)->isHidden());
    QCOMPARE(panel->focusWidget(), box(panel, "UsrCur")->lineEdit());
    QCOMPARE(box(panel, "UsrCur")->Text(), QStringLiteral("500"));
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 1);
    QCOMPARE(CurrentWithdrawn, Money());
}

// Supplies main() with a QApplication. The .moc file has to be included below, because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_Panels)
#include "tst_panels.moc"
