// The card picker of the deposit and card-password windows: the filter on every
// change of the card box and the double-click that opens the member record.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/CardListModel.h"
#include "backoffice/CardPasswordWindow.h"
#include "backoffice/CardPicker.h"
#include "backoffice/CounterDepositWindow.h"
#include "backoffice/frmMember.h"
#include "backoffice/mdiFrm.h"
#include "data/session/SessionState.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "ui/Messages.h"
#include "ui/Twips.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

using namespace TestSupport;

namespace {

// Reads the card numbers in the first column of the rows the model holds at this moment, so rows
// of a page not yet fetched are missing from the result.
QStringList listed(QTableView *grid)
{
    QStringList cards;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        cards.append(grid->model()->index(row, 0).data().toString());
    // Sorting makes the comparison independent of the order in which the query delivers the cards;
    // expected lists have to be sorted as well.
    cards.sort();
    return cards;
}

// Finds the row whose text equals the card exactly and sends the mouse events to the viewport,
// where an item view receives them. The grid must be visible. When the card is not listed, QFAIL
// records the failure but leaves only this helper, so the calling test runs on.
void doubleClickCard(QTableView *grid, const QString &card)
{
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        if (index.data().toString() != card)
            continue;
        // visualRect() is relative to the viewport, so the row has to be scrolled into view first
        // or the click point could lie outside it.
        grid->scrollTo(index);
        const QPoint at = grid->visualRect(index).center();
        // An item view reports a double-click only on the cell that was pressed before, so a plain
        // click goes first.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        // Leave at once: the double-click may have changed the box and reloaded the list, which
        // makes the index and the row count stale.
        return;
    }
    QFAIL(qPrintable(QStringLiteral("card %1 not listed").arg(card)));
}

// The look-up may give either the MDI frame around the form or the form itself, so a frame is
// unwrapped first. Null means that no such window is open or that it has another type, since
// qobject_cast passes null through.
frmMember *openMemberWindow()
{
    QWidget *found = FindChildWindow(QStringLiteral("frmMember"));
    if (auto *sub = qobject_cast<QMdiSubWindow *>(found))
        found = sub->widget();
    return qobject_cast<frmMember *>(found);
}

// The same look-up for a window of any class. The name and the template argument must belong
// together, otherwise the cast gives null.
template <typename Window>
Window *openChild(const QString &kind)
{
    QWidget *found = FindChildWindow(kind);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(found))
        found = sub->widget();
    return qobject_cast<Window *>(found);
}

// The three cards starting with 50 differ only in their third character, %, _ or x, which shows
// whether the LIKE wildcards are taken literally. The last card holds a blank, for text that must
// be matched as typed.
const QStringList kCards{
    QStringLiteral("622212000000001"),  // 12 in the middle
    QStringLiteral("120000000000002"),  // 12 at the start
    QStringLiteral("600000000000003"),
    QStringLiteral("50%000000000004"),
    QStringLiteral("50_000000000005"),
    QStringLiteral("50x000000000006"),
    QStringLiteral("6 0000000000007"),
};

} // namespace

class tst_cardpicker final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this pair around each test function and each data row, so every case starts
    // with a new database and a new message recorder.
    void init();
    void cleanup();

    void filterQuery_data();
    void filterQuery();
    void listFollowsText_data();
    void listFollowsText();
    void typingAndDeleting();
    void layoutOfBothWindows();
    void passwordWindowDoubleClickFillsBoxAndOpensExactCard();
    void depositWindowDoubleClickLeavesBox();
    void doubleClickWithMemberWindowOpenOnlyRaisesIt();
    void levelThreeGetsMemberWindowRefusal();
    void closingReleasesRecords();
    void longListFetchedPageByPage();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    // Card number to the ID that the database assigned, filled by init().
    QMap<QString, int> m_ids;
};

void tst_cardpicker::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_ids.clear();
    // Hashing is slow; the picker never looks at passwords.
    for (const QString &card : kCards) {
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字", "CardPsw") VALUES (?, ?, ?))"),
                           {card, QStringLiteral("会员") + card.right(1), QStringLiteral("x")});
    }
    // The IDs are assigned on insertion, so they are read back rather than assumed.
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT "ID", "卡号" FROM "tblMember")"));
    while (q.next())
        m_ids[q.value(1).toString()] = q.value(0).toInt();
    // These two are globals that outlive a test. Without the reset, the level 3 of the refusal
    // test or a selection left waiting by an earlier double-click would leak into the next case.
    OperatorLevel = QStringLiteral("1");
    SelectedMemberID.clear();
    m_messages = std::make_unique<MessageRecorder>();
}

// Releases in the reverse order of init(), the recorder before the folder with the database.
void tst_cardpicker::cleanup()
{
    m_messages.reset();
    m_folder.reset();
}

void tst_cardpicker::filterQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("all");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("blanks") << QStringLiteral("   ") << true;
    QTest::newRow("digits") << QStringLiteral("12") << false;
    // A leading blank does not make the text blank: " 1" is still a filter and keeps its blank.
    QTest::newRow("blank inside") << QStringLiteral(" 1") << false;
}

void tst_cardpicker::filterQuery()
{
    QFETCH(QString, text);
    QFETCH(bool, all);
    const SqlCondition query = CardPicker::FilterQuery(text);
    const SqlCondition every = CurrentDb().engine().memberCardPage(QString());
    if (all) {
        QCOMPARE(query.sql, every.sql);
        QVERIFY(query.values.isEmpty());
    } else {
        // The text travels as a parameter of the engine's contains-anywhere
        // page query, as typed (not trimmed).
        const SqlCondition expected = CurrentDb().engine().memberCardPage(text);
        // Guards the comparison below: if the engine returned the same SQL with and without a
        // text, equality would prove nothing about the filter.
        QVERIFY(query.sql != every.sql);
        QCOMPARE(query.sql, expected.sql);
        QCOMPARE(query.values, expected.values);
        QVERIFY(query.values.contains(Sql::ContainsPattern(text)));
        // The typed text may appear only among the bound values, never in the SQL itself.
        QVERIFY(!query.sql.contains(text));
    }
}

void tst_cardpicker::listFollowsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("cards");
    QStringList all = kCards;
    all.sort();
    QTest::newRow("12 anywhere") << "12" << QStringList{"120000000000002", "622212000000001"};
    QTest::newRow("blanks only") << "   " << all;
    QTest::newRow("empty") << "" << all;
    QTest::newRow("percent literal") << "%" << QStringList{"50%000000000004"};
    // As a wildcard, _ would match any character, and since every card contains 000, all seven
    // would be listed instead of one.
    QTest::newRow("underscore literal") << "0_0" << QStringList{"50_000000000005"};
    QTest::newRow("blank as typed") << "6 0" << QStringList{"6 0000000000007"};
    // Trimmed to 12, this would list the two cards of the first row; no card has a blank before
    // 12.
    QTest::newRow("blank around not trimmed") << " 12" << QStringList{};
    // Pasted into the SQL, an apostrophe would end the string literal. Here it must simply match
    // nothing, and listFollowsText() also checks that no message appeared.
    QTest::newRow("apostrophe") << "'" << QStringList{};
    QTest::newRow("nothing") << "999" << QStringList{};
}

void tst_cardpicker::listFollowsText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, cards);
    CounterDepositWindow window;
    auto *box = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *grid = window.findChild<QTableView *>(QStringLiteral("DG"));
    box->setText(QStringLiteral("x"));   // a change, so that "" below is one too
    box->setText(text);
    QCOMPARE(listed(grid), cards);
    QCOMPARE(m_messages->count(), 0);
}

void tst_cardpicker::typingAndDeleting()
{
    CardPasswordWindow window;
    window.show();
    auto *box = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *grid = window.findChild<QTableView *>(QStringLiteral("DG"));
    QCOMPARE(grid->model()->rowCount(), kCards.size());
    QCOMPARE(grid->model()->columnCount(), 1);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("卡号"));
    QTest::keyClicks(box, QStringLiteral("1"));
    QCOMPARE(grid->model()->rowCount(), 2);   // 622212..., 120...
    QTest::keyClicks(box, QStringLiteral("2"));
    QCOMPARE(listed(grid), (QStringList{"120000000000002", "622212000000001"}));
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString());
    QCOMPARE(grid->model()->rowCount(), kCards.size());
}

void tst_cardpicker::layoutOfBothWindows()
{
    CounterDepositWindow deposit;
    auto *depositBox = deposit.findChild<QLineEdit *>(QStringLiteral("Text1"));
    QCOMPARE(depositBox->property("Tag").toString(), QStringLiteral("1"));
    QCOMPARE(depositBox->geometry(), TwipsRect(1560, 240, 2415, 300));
    QCOMPARE(deposit.findChild<QTableView *>(QStringLiteral("DG"))->geometry(), TwipsRect(360, 720, 3135, 4455));
    CardPasswordWindow password;
    QCOMPARE(password.findChild<QLineEdit *>(QStringLiteral("Text1"))->geometry(), TwipsRect(1440, 120, 2415, 300));
    QCOMPARE(password.findChild<QTableView *>(QStringLiteral("DG"))->geometry(), TwipsRect(240, 600, 3615, 1575));
}

void tst_cardpicker::passwordWindowDoubleClickFillsBoxAndOpensExactCard()
{
    // A longer card number that contains the chosen one.
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                       {QStringLiteral("9622212000000001"), QStringLiteral("长卡")});
    mdiFrm frame;
    frame.show();
    OpenCardPasswordWindow();
    auto *window = openChild<CardPasswordWindow>(QStringLiteral("frmUserChangeWsp"));
    QVERIFY(window);
    auto *grid = window->findChild<QTableView *>(QStringLiteral("DG"));
    QTRY_VERIFY(grid->isVisible());
    doubleClickCard(grid, QStringLiteral("622212000000001"));
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QStringLiteral("622212000000001"));
    QCOMPARE(listed(grid), (QStringList{"622212000000001", "9622212000000001"}));
    frmMember *member = openMemberWindow();
    QVERIFY(member);
    QCOMPARE(member->recordset()->RecordCount(), 1);
    QCOMPARE(member->cardNumber(), QStringLiteral("622212000000001"));
    QCOMPARE(SelectedMemberID, QString());
}

void tst_cardpicker::depositWindowDoubleClickLeavesBox()
{
    mdiFrm frame;
    frame.show();
    OpenDepositWindow();
    auto *window = openChild<CounterDepositWindow>(QStringLiteral("frmIntoAccount"));
    QVERIFY(window);
    auto *box = window->findChild<QLineEdit *>(QStringLiteral("Text1"));
    box->setText(QStringLiteral("6"));
    auto *grid = window->findChild<QTableView *>(QStringLiteral("DG"));
    QTRY_VERIFY(grid->isVisible());
    doubleClickCard(grid, QStringLiteral("600000000000003"));
    QCOMPARE(box->text(), QStringLiteral("6"));
    frmMember *member = openMemberWindow();
    QVERIFY(member);
    QCOMPARE(member->recordset()->RecordCount(), 1);
    QCOMPARE(member->cardNumber(), QStringLiteral("600000000000003"));
}

void tst_cardpicker::doubleClickWithMemberWindowOpenOnlyRaisesIt()
{
    mdiFrm frame;
    frame.show();
    OpenMemberWindow();
    frmMember *member = openMemberWindow();
    QVERIFY(member);
    QCOMPARE(member->recordset()->RecordCount(), kCards.size());
    OpenDepositWindow();
    auto *window = openChild<CounterDepositWindow>(QStringLiteral("frmIntoAccount"));
    auto *grid = window->findChild<QTableView *>(QStringLiteral("DG"));
    QTRY_VERIFY(grid->isVisible());
    doubleClickCard(grid, QStringLiteral("600000000000003"));
    QCOMPARE(openMemberWindow(), member);
    QCOMPARE(member->recordset()->RecordCount(), kCards.size());
    // The selection waits for the member window's next loading.
    QCOMPARE(SelectedMemberID, QString::number(m_ids[QStringLiteral("600000000000003")]));
}

void tst_cardpicker::levelThreeGetsMemberWindowRefusal()
{
    OperatorLevel = QStringLiteral("3");
    mdiFrm frame;
    frame.show();
    OpenDepositWindow();
    auto *window = openChild<CounterDepositWindow>(QStringLiteral("frmIntoAccount"));
    QVERIFY(window);
    auto *grid = window->findChild<QTableView *>(QStringLiteral("DG"));
    QTRY_VERIFY(grid->isVisible());
    doubleClickCard(grid, QStringLiteral("600000000000003"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("权限不足,无法完成此动作!")});
    QTRY_VERIFY(!openMemberWindow());
}

void tst_cardpicker::closingReleasesRecords()
{
    CounterDepositWindow window;
    window.show();
    CardListModel *list = window.picker()->list();
    QVERIFY(list->isLoaded());
    QCOMPARE(list->rowCount(), kCards.size());
    window.close();
    QVERIFY(!list->isLoaded());
    QCOMPARE(list->rowCount(), 0);
}

void tst_cardpicker::longListFetchedPageByPage()
{
    // 600 more members whose card numbers contain "777".
    {
        WriteTransaction transaction;
        for (int i = 0; i < 600; ++i)
            CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号") VALUES (?))"),
                               {QStringLiteral("777%1").arg(i, 12, 10, QLatin1Char('0'))});
        transaction.commit();
    }
    CounterDepositWindow window;
    CardListModel *list = window.picker()->list();
    auto *box = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    box->setText(QStringLiteral("777"));
    QCOMPARE(list->rowCount(), CardListModel::kPageSize);
    QVERIFY(list->canFetchMore({}));
    while (list->canFetchMore({}))
        list->fetchMore({});
    QCOMPARE(list->rowCount(), 600);
    QSet<QString> seen;
    for (int row = 0; row < list->rowCount(); ++row) {
        QVERIFY(list->cardAt(row).contains(QStringLiteral("777")));
        seen.insert(list->cardAt(row));
    }
    QCOMPARE(seen.size(), 600);   // no row twice, none left out

    // Scrolling the shown list to its end fetches the rest.
    box->setText(QString());
    QCOMPARE(list->rowCount(), CardListModel::kPageSize);
    window.show();
    auto *grid = window.findChild<QTableView *>(QStringLiteral("DG"));
    for (int i = 0; i < 10 && list->canFetchMore({}); ++i) {
        grid->scrollToBottom();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(list->rowCount(), 600 + kCards.size());
}

QTEST_MAIN(tst_cardpicker)
#include "tst_cardpicker.moc"
