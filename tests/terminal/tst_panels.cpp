#include "TerminalTestHelpers.h"

#include "data/Password.h"
#include "data/Platform.h"
#include "data/SessionState.h"
#include "data/Transaction.h"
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

const QString kDone = QStringLiteral("操作成功! 您卡上有金额");

struct Tick {
    int value = 0;
    QString label;
    bool boxShown = false;
};

QTimer *timerOf(QWidget *panel)
{
    return panel ? panel->findChild<QTimer *>(QStringLiteral("Timer1")) : nullptr;
}

QWidget *boxOf(QWidget *panel)
{
    return panel ? panel->findChild<QWidget *>(QStringLiteral("picBar")) : nullptr;
}

QString labelText(QWidget *panel)
{
    QLabel *label = panel ? panel->findChild<QLabel *>(QStringLiteral("Label1")) : nullptr;
    return label ? label->text() : QStringLiteral("<no label>");
}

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
    void oneOfEachKindAndStacking();
    void menuStartsWithNothingWithdrawn();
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

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    QPointer<frmMain> m_menu;
};

void tst_Panels::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, kPin);
    AddMember(kOtherCard, kOtherPin, QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(3000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    CurrentCardID = kCard;
    CurrentLogInCount = QStringLiteral("1");
    m_messages = std::make_unique<MessageRecorder>();
    RegisterStartScreen(&ShowNewStartScreen);
}

void tst_Panels::cleanup()
{
    closeEverything();
    RegisterStartScreen({});
    m_messages.reset();
    m_folder.reset();
}

frmMain *tst_Panels::openMenu()
{
    m_menu = new frmMain;
    m_menu->show();
    if (!QTest::qWaitForWindowExposed(m_menu))
        return nullptr;
    return m_menu;
}

void tst_Panels::exactlyHundredTicks()
{
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 1)));
    TransactionPanel *panel = menu->panel(1);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> panel = menu->panel(0);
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

void tst_Panels::closedMidSequencePostsNothing_data()
{
    QTest::addColumn<bool>("takeCardOut");
    QTest::newRow("card taken out") << true;
    QTest::newRow("panel closed") << false;
}

void tst_Panels::closedMidSequencePostsNothing()
{
    QFETCH(bool, takeCardOut);
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> panel = menu->panel(0);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 1)));
    QPointer<TransactionPanel> first = menu->panel(1);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdPrint")));
    QPointer<TransactionPanel> panel = menu->panel(4);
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
    fillLongHistory(40000);
    InstallPreviewAndProgress([] { return false; });
    SpreadsheetRecorder sheets;
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdPrint")));
    QPointer<TransactionPanel> panel = menu->panel(4);
    QVERIFY(click(button(panel, "skinButton4")));
    QTRY_VERIFY_WITH_TIMEOUT(openWindow<RecordsPreview>() != nullptr, 10000);
    QPointer<RecordsPreview> preview = openWindow<RecordsPreview>();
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
    fillLongHistory(40000);
    InstallPreviewAndProgress([] { return false; });
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdPrint")));
    QVERIFY(click(button(menu->panel(4), "skinButton4")));
    QTRY_VERIFY_WITH_TIMEOUT(openWindow<RecordsPreview>() != nullptr, 10000);
    QPointer<RecordsPreview> preview = openWindow<RecordsPreview>();
    auto *print = preview->findChild<QToolButton *>(QStringLiteral("btnPrint"));
    QVERIFY(print);
    SkinButton *exitCard = button(menu, "cmdExitCard");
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
    fillLongHistory(3000);
    InstallPreviewAndProgress([] { return false; });
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdPrint")));
    QVERIFY(click(button(menu->panel(4), "skinButton4")));
    QTRY_VERIFY_WITH_TIMEOUT(openWindow<RecordsPreview>() != nullptr, 10000);
    QPointer<RecordsPreview> preview = openWindow<RecordsPreview>();
    auto *print = preview->findChild<QToolButton *>(QStringLiteral("btnPrint"));
    SkinButton *exitCard = button(menu, "cmdExitCard");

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
    fillLongHistory(3000);
    const QString pdf = m_folder->file(QStringLiteral("kept.pdf"));
    {
        QFile kept(pdf);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    InstallPreviewAndProgress([] { return false; });
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdPrint")));
    QVERIFY(click(button(menu->panel(4), "skinButton4")));
    QTRY_VERIFY_WITH_TIMEOUT(openWindow<RecordsPreview>() != nullptr, 10000);
    QPointer<RecordsPreview> preview = openWindow<RecordsPreview>();
    auto *print = preview->findChild<QToolButton *>(QStringLiteral("btnPrint"));
    SkinButton *exitCard = button(menu, "cmdExitCard");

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

void tst_Panels::oneOfEachKindAndStacking()
{
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> withdrawal = menu->panel(0);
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
    CurrentWithdrawn = Money::fromYuan(950);
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(CurrentWithdrawn, Money());
}

void tst_Panels::withdrawalRefusalsKeepTheBox()
{
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    TransactionPanel *panel = menu->panel(0);
    UsrText *amount = box(panel, "UsrCur");
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("lblCur"))->text(), QStringLiteral("3000"));

    QVERIFY(click(button(panel, "skinButton1")));
    QCOMPARE(m_messages->lastText(), QStringLiteral("必填项,不允许为空!"));
    QCOMPARE(panel->focusWidget(), amount->lineEdit());

    const QStringList typed{QStringLiteral("120"), QStringLiteral("1.2.3"), QStringLiteral("2000")};
    const QStringList refusals{QStringLiteral("您提取地金额必须为50地倍数!"), QStringLiteral("请输入正确的金额!"),
                               QStringLiteral("您本次登录提取的金额已经超过了1000元,此次操作中止!")};
    for (qsizetype i = 0; i < typed.size(); ++i) {
        amount->setText(QString());
        type(amount, typed.at(i));
        QVERIFY(click(button(panel, "skinButton1")));
        QCOMPARE(m_messages->lastText(), refusals.at(i));
        QCOMPARE(panel->focusWidget(), amount->lineEdit());
        QCOMPARE(amount->Text(), typed.at(i));
        QVERIFY(!panel->isSequenceRunning());
    }
    QCOMPARE(countLedgerRows(kCard, QStringLiteral("取出")), 0);
}

void tst_Panels::transferRefusalFocus()
{
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 2)));
    TransactionPanel *panel = menu->panel(2);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 3)));
    QPointer<TransactionPanel> panel = menu->panel(3);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> panel = menu->panel(0);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> panel = menu->panel(0);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 2)));
    TransactionPanel *panel = menu->panel(2);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 3)));
    QPointer<TransactionPanel> panel = menu->panel(3);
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
    frmMain *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(click(button(menu, "cmdAction", 0)));
    QPointer<TransactionPanel> panel = menu->panel(0);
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

QTEST_MAIN(tst_Panels)
#include "tst_panels.moc"
