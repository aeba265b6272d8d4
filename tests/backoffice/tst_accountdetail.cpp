// The card ledger view: its caption, the card's rows with their signs, the
// resizing rule and the printout.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/frmAccountDetail.h"
#include "backoffice/frmMember.h"
#include "backoffice/mdiFrm.h"
#include "data/Money.h"
#include "data/Platform.h"
#include "data/session/SessionState.h"
#include "data/modFunction.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>

using namespace TestSupport;

namespace {

// The card most tests use; rows on other cards are there to show that they are left out.
const QString kCard = QStringLiteral("622200000000001");

// Lists the open ledger windows in the order QMdiArea gives them, by default the order of
// creation, which the last test relies on for its indexes. Without a back office area the list is
// empty.
QList<frmAccountDetail *> ledgerWindows()
{
    QList<frmAccountDetail *> found;
    if (QMdiArea *area = BackOfficeArea()) {
        for (QMdiSubWindow *sub : area->subWindowList()) {
            if (auto *w = qobject_cast<frmAccountDetail *>(sub->widget()))
                found.append(w);
        }
    }
    return found;
}

// Allows one pixel of difference in each of the four values, since twips and pixels are converted
// with rounding. An x of 11 against 10 passes, 12 fails.
bool near(const QRect &actual, const QRect &expected)
{
    return qAbs(actual.x() - expected.x()) <= 1 && qAbs(actual.y() - expected.y()) <= 1
        && qAbs(actual.width() - expected.width()) <= 1 && qAbs(actual.height() - expected.height()) <= 1;
}

} // namespace

class tst_accountdetail final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void captionAndRowsWithSigns();
    void rowsInPostingOrder();
    void cardSearchedLiterally_data();
    void cardSearchedLiterally();
    void resizingRule();
    void gridFitsTheWindow();
    void printsRows();
    void printFailureIsOneClearMessage();
    void opensFromMemberWindowAndKeepsItsCard();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
};

void tst_accountdetail::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    OperatorLevel = QStringLiteral("1");
    // A global that outlives a single test, so a member selected in an earlier one is cleared
    // here.
    SelectedMemberID.clear();
    m_messages = std::make_unique<MessageRecorder>();
}

// Windows that a test declares as locals are already destroyed when this runs, so the folder can
// be removed without deleting them here.
void tst_accountdetail::cleanup()
{
    m_messages.reset();
    m_folder.reset();
}

void tst_accountdetail::captionAndRowsWithSigns()
{
    AddLedgerRow(kCard, Money::fromYuan(100), 0, {}, QStringLiteral("admin"));
    // The amount is given in ten-thousandths: 2505000 / 10000 = 250.5. The grid must show it
    // without trailing zeros.
    AddLedgerRow(kCard, Money::fromUnits(2505000), 0);   // 250.5
    AddLedgerRow(kCard, Money::fromYuan(30), 0);
    AddLedgerRow(kCard, Money::fromYuan(-50), 1, {}, {}, 3);
    AddLedgerRow(QStringLiteral("622200000000002"), Money::fromYuan(9), 0);

    frmAccountDetail window(kCard);
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("账目记录-") + GetAppTitle() + QStringLiteral("显示卡号为:") + kCard
                                       + QStringLiteral("的账目明细"));
    auto *grid = window.findChild<DataGrid *>(QStringLiteral("dg"));
    QAbstractItemModel *model = grid->model();
    // Five rows were added, but the last one belongs to another card and must not appear.
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->columnCount(), 7);
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers.append(model->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headers, (QStringList{"CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date"}));
    QStringList amounts;
    for (int r = 0; r < 4; ++r)
        amounts.append(model->index(r, 1).data().toString());
    // The minus sign comes from the stored amount of -50; the action is shown in words in its own
    // column, checked next.
    QCOMPARE(amounts, (QStringList{"100", "250.5", "30", "-50"}));
    QCOMPARE(model->index(3, 2).data().toString(), QStringLiteral("取出"));
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("admin"));
    // The ledger is for reading only, so the amount cell must not offer editing.
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
}

void tst_accountdetail::rowsInPostingOrder()
{
    // Added out of date order, two in the same second.
    AddLedgerRow(kCard, Money::fromYuan(7), 0, {}, {}, 0, QStringLiteral("2024-03-02 10:00:00"));
    AddLedgerRow(kCard, Money::fromYuan(-5), 1, {}, {}, 4, QStringLiteral("2024-03-01 09:00:00"));
    AddLedgerRow(kCard, Money::fromYuan(-9), 1, {}, {}, 2, QStringLiteral("2024-03-02 10:00:00"));
    AddLedgerRow(kCard, Money::fromYuan(3), 0, {}, {}, 0, QStringLiteral("2024-02-28 23:59:59"));

    frmAccountDetail window(kCard);
    window.show();
    QAbstractItemModel *model = window.findChild<DataGrid *>(QStringLiteral("dg"))->model();
    QStringList amounts;
    for (int r = 0; r < model->rowCount(); ++r)
        amounts.append(model->index(r, 1).data().toString());
    // By date: 3 on 28 February, -5 on 1 March, then the two rows of 2 March at 10:00:00. Those
    // share a time, so the order of adding decides and 7 stands before -9.
    QCOMPARE(amounts, (QStringList{"3", "-5", "7", "-9"}));
}

// The card number must be compared as plain text. The first value contains a quote and finds its
// own row. The second would find every row if it became part of the SQL condition, and the third
// would match both cards as a LIKE pattern; as plain text neither finds any.
void tst_accountdetail::cardSearchedLiterally_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("rows");
    QTest::newRow("apostrophe") << QStringLiteral("6222'01") << 1;
    QTest::newRow("injection") << QStringLiteral("x' OR '1'='1") << 0;
    QTest::newRow("pattern") << QStringLiteral("6222%") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void tst_accountdetail::cardSearchedLiterally()
{
    QFETCH(QString, card);
    QFETCH(int, rows);
    // Both rows are present for each value, so a search that matches too much gives 2 and not the
    // expected 0 or 1.
    AddLedgerRow(QStringLiteral("6222'01"), Money::fromYuan(1), 0);
    AddLedgerRow(kCard, Money::fromYuan(2), 0);
    frmAccountDetail window(card);
    window.show();
    QCOMPARE(window.findChild<DataGrid *>(QStringLiteral("dg"))->model()->rowCount(), rows);
    QVERIFY(window.windowTitle().endsWith(QStringLiteral("显示卡号为:") + card + QStringLiteral("的账目明细")));
    // A quote that broke the query would show up as an error message, so none may have been
    // recorded.
    QCOMPARE(m_messages->count(), 0);
}

void tst_accountdetail::resizingRule()
{
    mdiFrm frame;
    frame.show();
    auto *window = new frmAccountDetail(kCard);
    ShowNewChild(window);
    QWidget *outer = window->parentWidget();
    QVERIFY(qobject_cast<QMdiSubWindow *>(outer));
    QTRY_VERIFY(window->isVisible());
    // The window's own area 5000 × 4000 twips, inside the frame and caption.
    outer->resize(TwipsSize(5000, 4000) + (outer->size() - window->size()));
    QTRY_COMPARE(window->size(), TwipsSize(5000, 4000));
    auto *grid = window->findChild<DataGrid *>(QStringLiteral("dg"));
    QTRY_VERIFY2(near(grid->geometry(), TwipsRect(10, 420, 4980, 3500)),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(grid->x())
                                .arg(grid->y())
                                .arg(grid->width())
                                .arg(grid->height())));
    // The button keeps its corner.
    QCOMPARE(window->findChild<SkinButton *>(QStringLiteral("skinButton1"))->geometry(), TwipsRect(0, 0, 1695, 345));
    // A size that cannot be is skipped.
    const QRect before = grid->geometry();
    outer->resize(TwipsSize(300, 450));
    QCOMPARE(grid->geometry(), before);
}

// In the main window at the size it opens with: the whole grid lies in the
// window's area, its scroll bar included, and Ctrl+End shows the newest row.
void tst_accountdetail::gridFitsTheWindow()
{
    for (int i = 0; i < 200; ++i)
        AddLedgerRow(kCard, Money::fromYuan(i + 1), 0);
    mdiFrm frame;
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto *window = new frmAccountDetail(kCard);
    ShowNewChild(window);
    QTRY_VERIFY(window->isVisible());
    QWidget *outer = window->parentWidget();
    QVERIFY(qobject_cast<QMdiSubWindow *>(outer));
    QVERIFY(outer->size() != window->size());   // a frame around it
    const QSize opened = outer->size();
    auto *grid = window->findChild<DataGrid *>(QStringLiteral("dg"));
    QVERIFY(grid);
    QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
    auto inWindow = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    QVERIFY2(window->rect().contains(inWindow(grid)),
             qPrintable(QStringLiteral("grid %1x%2 in a window of %3x%4")
                            .arg(grid->width()).arg(grid->height()).arg(window->width()).arg(window->height())));
    QVERIFY(window->rect().contains(inWindow(grid->verticalScrollBar())));

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    const QModelIndex newest = grid->model()->index(grid->model()->rowCount() - 1, 0);
    QCOMPARE(grid->currentIndex().row(), newest.row());
    // The current cell of the newest row (Ctrl+End goes to its last column), whole.
    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
    QCOMPARE(newest.data().toString(), kCard);
    // The window keeps the size it was fitted to.
    QCOMPARE(outer->size(), opened);
}

void tst_accountdetail::printsRows()
{
    AddLedgerRow(kCard, Money::fromYuan(100), 0);
    AddLedgerRow(kCard, Money::fromYuan(-50), 1);
    // Created before the click, so that it is in place to record the path of the spreadsheet.
    SpreadsheetRecorder sheets;
    frmAccountDetail window(kCard);
    window.show();
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("skinButton1")));
    QCOMPARE(sheets.paths().size(), 1);
    const QList<QStringList> cells = ReadXlsx(sheets.paths().first());
    // Two ledger rows give two rows of cells, so the sheet has no heading row and cells[0] is the
    // first posting.
    QCOMPARE(cells.size(), 2);
    QCOMPARE(cells[0][0], kCard);
    QCOMPARE(cells[0][2], QStringLiteral("存入"));
    QCOMPARE(cells[1][2], QStringLiteral("取出"));

    // A card without postings. The window need not be shown for the click to reach its button.
    frmAccountDetail empty(QStringLiteral("622200000000009"));
    ClickCentre(empty.findChild<SkinButton *>(QStringLiteral("skinButton1")));
    QCOMPARE(sheets.paths().size(), 1);   // nothing to print starts nothing
}

// A statement file that cannot be written is told in its own words, once, and
// not as a database failure; the window stays usable.
void tst_accountdetail::printFailureIsOneClearMessage()
{
    AddLedgerRow(kCard, Money::fromYuan(100), 0);
    SpreadsheetRecorder sheets;
    // A plain file stands where the folder for statements is expected, so no file can be created
    // below it. The inner block closes the file before the path is used.
    const QString notAFolder = m_folder->file(QStringLiteral("plain-file"));
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Platform::SetCacheHomeOverride(notAFolder);
    frmAccountDetail window(kCard);
    window.show();
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("skinButton1")));
    QCOMPARE(m_messages->count(), 1);
    const QString text = m_messages->lastText();
    QVERIFY2(text.startsWith(QStringLiteral("无法使用存放明细文件的文件夹 ") + notAFolder), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("数据库")), qPrintable(text));
    QCOMPARE(m_messages->messages().first().style, kMsgInfo);
    // The failure must come before anything is handed on, so no path has been recorded.
    QVERIFY(sheets.paths().isEmpty());

    // With a usable folder the same window prints on the next click. The message count stays at 1,
    // so the successful attempt adds no message of its own.
    Platform::SetCacheHomeOverride(m_folder->cacheHome());
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("skinButton1")));
    QCOMPARE(sheets.paths().size(), 1);
    QCOMPARE(m_messages->count(), 1);
}

void tst_accountdetail::opensFromMemberWindowAndKeepsItsCard()
{
    AddMember(kCard, QStringLiteral("111111"), QStringLiteral("张三"));
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("222222"), QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(100), 0);
    mdiFrm frame;
    frame.show();
    OpenMemberWindow();
    QWidget *found = FindChildWindow(QStringLiteral("frmMember"));
    // The search may return the MDI wrapper or the window inside it; the wrapper is taken off so
    // that the cast below gets the member window.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(found))
        found = sub->widget();
    auto *member = qobject_cast<frmMember *>(found);
    QVERIFY(member);
    auto *button = member->findChild<SkinButton *>(QStringLiteral("skinButton1"));
    ClickCentre(button);
    // A second click for the same card opens a second ledger and does not bring the first one
    // forward.
    ClickCentre(button);
    QCOMPARE(ledgerWindows().size(), 2);
    for (frmAccountDetail *w : ledgerWindows()) {
        QCOMPARE(w->cardNumber(), kCard);
        QCOMPARE(w->recordset()->RecordCount(), 1);
    }
    // Another member in the member window leaves the open ledgers on the first card.
    member->findChild<UsrText *>(QStringLiteral("UsrText1"))->setText(QStringLiteral("622200000000002"));
    // The text in the card box decides which card the new ledger shows. The two older windows must
    // still report the card they were opened with.
    ClickCentre(button);
    QCOMPARE(ledgerWindows().size(), 3);
    QCOMPARE(ledgerWindows()[0]->cardNumber(), kCard);
    QCOMPARE(ledgerWindows()[1]->cardNumber(), kCard);
    QCOMPARE(ledgerWindows()[2]->cardNumber(), QStringLiteral("622200000000002"));
}

QTEST_MAIN(tst_accountdetail)
#include "tst_accountdetail.moc"
