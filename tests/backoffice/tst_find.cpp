// Member search: exact matches on card number, name or age with the text as a
// parameter, "全部", and the double-click that opens the member alone.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/frmFind.h"
#include "backoffice/frmMember.h"
#include "backoffice/mdiFrm.h"
#include "data/records/Recordset.h"
#include "data/session/SessionState.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

using namespace TestSupport;

namespace {

// Finds the option buttons by their shared object name and sorts them by the Index property.
// Position in the list then equals the option number, so the data rows can pick a button by 0, 1
// or 2 whatever order findChildren returns.
QList<QRadioButton *> options(QWidget *window)
{
    QList<QRadioButton *> found = window->findChildren<QRadioButton *>(QStringLiteral("OptOp"));
    std::sort(found.begin(), found.end(),
              [](QRadioButton *a, QRadioButton *b) { return a->property("Index").toInt() < b->property("Index").toInt(); });
    return found;
}

// Reads the card number of each row in the recordset's own order. Comparing the result with a list
// therefore checks the order as well as the set of matches; no rows give an empty list.
QStringList listedCards(const RecordsetPtr &records)
{
    QStringList cards;
    const int field = records->fieldIndex(QStringLiteral("卡号"));
    for (int row = 0; row < records->RecordCount(); ++row)
        cards.append(records->valueAt(row, field).toString());
    return cards;
}

// Sends mouse events at the centre of the cell in column 1. Scrolling comes before visualRect
// because the rectangle is in viewport coordinates, and a row out of view would give a point
// outside the visible area. The events go to the viewport, which is the widget that receives the
// mouse in an item view. A single click precedes the double-click, as with a real mouse, so the
// row is already pressed and current.
void doubleClickRow(DataGrid *grid, int row)
{
    const QModelIndex index = grid->model()->index(row, 1);
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Drives the search window through its real controls and checks the outcome in the window's
// recordset, the grid and the recorded messages. Before each test, or data row, init builds a new
// database with four members, and cleanup removes it, so no test depends on another. The searches
// click an option and then cmdFind. The double-click test needs the main window as well, because
// the member window opens as one of its children.
class tst_find final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsWithAllMembers();
    void searchIsExactEquality_data();
    void searchIsExactEquality();
    void emptySearchRefused();
    void allAfterSearch();
    void passwordColumnMasked();
    void doubleClickOpensThatMemberAlone();
    void closingReleasesRecords();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    // Database IDs returned by AddMember, under the letters A to D in the order of insertion.
    QMap<QString, int> m_ids;
};

// The four members are chosen to tell equality from looser matching. 张三 is the start of 张三丰, both
// have age 30, and age 300 contains 30. Apostrophes appear in one name, one age and one card
// number, so a text placed unescaped in SQL would break the statement.
void tst_find::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_ids[QStringLiteral("A")] = AddMember(QStringLiteral("622200000000001"), QStringLiteral("111111"),
                                           QStringLiteral("张三"), QStringLiteral("30"));
    m_ids[QStringLiteral("B")] = AddMember(QStringLiteral("622200000000002"), QStringLiteral("222222"),
                                           QStringLiteral("张三丰"), QStringLiteral("30"));
    m_ids[QStringLiteral("C")] = AddMember(QStringLiteral("622200000000003"), QStringLiteral("333333"),
                                           QStringLiteral("O'Brien"), QStringLiteral("4'1"));
    m_ids[QStringLiteral("D")] = AddMember(QStringLiteral("6222'0000000004"), QStringLiteral("444444"),
                                           QStringLiteral("李四"), QStringLiteral("300"));
    OperatorLevel = QStringLiteral("1");
    // The selection is a global that outlives the windows, so a value left by an earlier test must
    // not reach this one.
    SelectedMemberID.clear();
    m_messages = std::make_unique<MessageRecorder>();
}

void tst_find::cleanup()
{
    m_messages.reset();
    m_folder.reset();
}

// The window is never shown here: construction alone has to load the records, check the card
// number option and leave the search text empty.
void tst_find::startsWithAllMembers()
{
    frmFind window;
    QCOMPARE(window.recordset()->RecordCount(), 4);
    QCOMPARE(window.recordset()->fieldName(0), QStringLiteral("ID"));
    const QList<QRadioButton *> opts = options(&window);
    QCOMPARE(opts.size(), 3);
    QVERIFY(opts[0]->isChecked());
    QCOMPARE(opts[0]->text(), QStringLiteral("卡号"));
    QCOMPARE(opts[1]->text(), QStringLiteral("姓名"));
    QCOMPARE(opts[2]->text(), QStringLiteral("年龄"));
    QCOMPARE(window.findChild<UsrText *>(QStringLiteral("UsrText1"))->Text(), QString());
}

// Each row gives an option number, a search text and the cards expected in order. Near misses
// expect an empty list: a card of 14 digits instead of 15, a trailing blank, the first character
// of a name.
void tst_find::searchIsExactEquality_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("cards");

    QTest::newRow("full card") << 0 << "622200000000001" << QStringList{"622200000000001"};
    QTest::newRow("card one digit short") << 0 << "62220000000000" << QStringList{};
    QTest::newRow("card with a blank") << 0 << "622200000000001 " << QStringList{};
    QTest::newRow("card with apostrophe") << 0 << "6222'0000000004" << QStringList{"6222'0000000004"};
    // Pasted between quotes in SQL, this text would make the condition true for all four members.
    // As a value it equals no card number, so nothing is listed.
    QTest::newRow("card injection") << 0 << "' OR '1'='1" << QStringList{};
    QTest::newRow("exact name") << 1 << "张三" << QStringList{"622200000000001"};
    QTest::newRow("part of a name") << 1 << "张" << QStringList{};
    QTest::newRow("name with apostrophe") << 1 << "O'Brien" << QStringList{"622200000000003"};
    // With LIKE the percent sign would match 张三 and 张三丰; with equality it is an ordinary
    // character.
    QTest::newRow("name pattern") << 1 << "张%" << QStringList{};
    // Two members share age 30 and both are listed. Age 300 stays out, and in the next row 3
    // matches neither 30 nor 300.
    QTest::newRow("age 30") << 2 << "30" << QStringList{"622200000000001", "622200000000002"};
    QTest::newRow("age 3") << 2 << "3" << QStringList{};
    QTest::newRow("age with apostrophe") << 2 << "4'1" << QStringList{"622200000000003"};
}

void tst_find::searchIsExactEquality()
{
    QFETCH(int, option);
    QFETCH(QString, text);
    QFETCH(QStringList, cards);

    frmFind window;
    window.show();
    window.findChild<UsrText *>(QStringLiteral("UsrText1"))->setText(text);
    // The option is clicked after the text is set, so this also shows that changing the option
    // does not lose the text that cmdFind then uses.
    ClickCentre(options(&window)[option]);
    QVERIFY(options(&window)[option]->isChecked());
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdFind")));
    // A search without a match is no error: the empty expectations must also pass without a
    // message.
    QCOMPARE(m_messages->texts(), QStringList());
    QCOMPARE(listedCards(window.recordset()), cards);
    QCOMPARE(window.findChild<DataGrid *>(QStringLiteral("dg"))->model()->rowCount(), cards.size());
}

void tst_find::emptySearchRefused()
{
    frmFind window;
    window.show();
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdFind")));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("必填项,不允许为空!")});
    // The refusal leaves the records as they were, so the full list of four stays.
    QCOMPARE(window.recordset()->RecordCount(), 4);
    // A text of blanks counts as filled and matches nothing.
    window.findChild<UsrText *>(QStringLiteral("UsrText1"))->setText(QStringLiteral("  "));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdFind")));
    // The count is still 1 from the first refusal, so the second click added no message.
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(window.recordset()->RecordCount(), 0);
}

void tst_find::allAfterSearch()
{
    frmFind window;
    window.show();
    auto *text = window.findChild<UsrText *>(QStringLiteral("UsrText1"));
    text->setText(QStringLiteral("李四"));
    ClickCentre(options(&window)[1]);
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdFind")));
    QCOMPARE(window.recordset()->RecordCount(), 1);
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("cmdAll")));
    QCOMPARE(window.recordset()->RecordCount(), 4);
    // cmdAll reloads the members but leaves the search text and the chosen option alone, ready for
    // the same search again.
    QCOMPARE(text->Text(), QStringLiteral("李四"));
    QVERIFY(options(&window)[1]->isChecked());
}

void tst_find::passwordColumnMasked()
{
    frmFind window;
    auto *grid = window.findChild<DataGrid *>(QStringLiteral("dg"));
    const int column = window.recordset()->fieldIndex(QStringLiteral("CardPsw"));
    // The recordset's field index serves as the grid column below, which holds as long as the grid
    // shows the fields in recordset order. Column 0 is the ID, and a field that is not found must
    // not pass either.
    QVERIFY(column > 0);
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        QCOMPARE(grid->model()->index(row, column).data().toString(), QStringLiteral("******"));
    QCOMPARE(grid->toolTip(), QStringLiteral("双击显示会员对应信息"));
}

// Follows one double-click from the search window to the member window. The clicked row's ID lands
// in the search text, the member window holds that one record, and the global selection is empty
// again afterwards.
void tst_find::doubleClickOpensThatMemberAlone()
{
    mdiFrm frame;
    frame.show();
    OpenFindWindow();
    auto *find = qobject_cast<frmFind *>(FindChildWindow(QStringLiteral("frmFind")));
    // The lookup may give the form itself or the sub-window around it. In the second case the
    // first cast yields null and the form is taken from the sub-window.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(FindChildWindow(QStringLiteral("frmFind"))))
        find = qobject_cast<frmFind *>(sub->widget());
    QVERIFY(find);
    auto *grid = find->findChild<DataGrid *>(QStringLiteral("dg"));
    // The click position comes from the grid's layout, so the grid must be visible first.
    QTRY_VERIFY(grid->isVisible());

    // Rows count from 0, so row 2 is the third member added, which is C with the card ending in 3.
    doubleClickRow(grid, 2);
    const QString id = QString::number(m_ids[QStringLiteral("C")]);
    QCOMPARE(find->findChild<UsrText *>(QStringLiteral("UsrText1"))->Text(), id);
    QWidget *found = FindChildWindow(QStringLiteral("frmMember"));
    if (auto *sub = qobject_cast<QMdiSubWindow *>(found))
        found = sub->widget();
    auto *member = qobject_cast<frmMember *>(found);
    QVERIFY(member);
    QCOMPARE(member->recordset()->RecordCount(), 1);
    QCOMPARE(member->cardNumber(), QStringLiteral("622200000000003"));
    QCOMPARE(SelectedMemberID, QString());
    QCOMPARE(m_messages->texts(), QStringList());
}

void tst_find::closingReleasesRecords()
{
    // The window is on the heap because WA_DeleteOnClose makes Qt delete it; a local variable
    // would be destroyed a second time at the end of the scope.
    auto *window = new frmFind;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // The test takes its own RecordsetPtr before closing, so that it need not go through the
    // window afterwards. Qt defers the deletion to the event loop, so the records must be closed
    // by the close itself and not merely by the later destructor.
    const RecordsetPtr records = window->recordset();
    QVERIFY(records->isOpen());
    window->close();
    QVERIFY(!records->isOpen());
}

QTEST_MAIN(tst_find)
#include "tst_find.moc"
