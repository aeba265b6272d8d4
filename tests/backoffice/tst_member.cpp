// Member records: the save checks, the toolbar's adding/editing/deleting, the
// balance, the selection from the search, and that no password is ever shown.

#include "common/GuiSupport.h"

#include "backoffice/frmMember.h"
#include "backoffice/rules/MemberRules.h"
#include "data/DbError.h"
#include "data/records/ExportRows.h"
#include "data/Money.h"
#include "data/keys/Password.h"
#include "data/Platform.h"
#include "data/records/Recordset.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"
#include "ui/PlatformGui.h"
#include "ui/RecordsLayout.h"
#include "ui/RecordsPreview.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/usrBar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

// Card numbers here are 15 characters long, the length that the save check asks for. init() stores
// members for kCardA and kCardB before each test; kCardNew belongs to nobody until a test saves
// it.
const QString kCardA = QStringLiteral("622200000000001");
const QString kCardB = QStringLiteral("622200000000002");
const QString kCardNew = QStringLiteral("622200000000009");
// The card of a member who was deleted: its ledger rows are still there.
const QString kCardGone = QStringLiteral("622200000000007");
// The message expected when a box that must be filled is empty. It comes before the checks of card
// and password, see requiredBoxComesFirst().
const QString kRequired = QStringLiteral("必填项,不允许为空!");

// Reads one field straight from the table, past the window and its record set, so a test sees what
// was really written. A missing row gives "<no row>", while an empty or NULL field gives an empty
// string; the delete test relies on that difference.
QString storedText(int id, const QString &column)
{
    // A column name cannot be bound as a parameter, so it is put into the SQL text; the ID is
    // bound.
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT "%1" FROM "tblMember" WHERE "ID" = ?)").arg(column), {id});
    return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

// Presses a toolbar or form button as a user would. The enabled check matters: a click on a
// disabled button has no effect, and a test that expects nothing to change would then pass for the
// wrong reason. QVERIFY leaves only this helper, so the calling test is marked failed but runs on.
void click(SkinButton *button)
{
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Makes a row current with a real mouse click, so the grid's own selection handling runs. Rows
// count from 0. The window must have been shown first, as the click point comes from the laid-out
// cell.
void clickRow(DataGrid *grid, int row)
{
    const QModelIndex index = grid->model()->index(row, 1);
    // Scrolling comes first: visualRect() gives viewport coordinates, and the click must land
    // inside the visible part.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// The window under test with short ways to its controls.
struct MemberWindow {
    // The form is created together with this struct and loads its data at once. Ledger rows, extra
    // members, OperatorLevel and SelectedMemberID that should count at loading must therefore be
    // set before a MemberWindow is declared. It stays hidden until the test calls show().
    std::unique_ptr<frmMember> window = std::make_unique<frmMember>();
    // Controls are found by object name at each call. findChild() returns null when no child has
    // that name and type, so renaming a control in the form breaks the tests that use it.
    UsrText *box(const char *name) const { return window->findChild<UsrText *>(QString::fromLatin1(name)); }
    usrBar *bar() const { return window->findChild<usrBar *>(QStringLiteral("usrBar1")); }
    SkinButton *button(const char *name) const { return bar()->button(QString::fromLatin1(name)); }
    DataGrid *grid() const { return window->findChild<DataGrid *>(QStringLiteral("dg")); }
    QLabel *balance() const { return window->findChild<QLabel *>(QStringLiteral("lblCur")); }
    QComboBox *sex() const { return window->findChild<QComboBox *>(QStringLiteral("usrCombo4")); }
    QPlainTextEdit *remarks() const { return window->findChild<QPlainTextEdit *>(QStringLiteral("Text1")); }

    // A complete new member typed into the boxes (after 新增).
    void fillNew(const QString &card, const QString &pin)
    {
        box("UsrText1")->setText(card);
        // The password goes in by key strokes, not setText(), because the save treats a typed
        // password differently from one that merely stands in the box. Key strokes add to the
        // present text, so the box has to be empty here, as it is after 新增.
        QTest::keyClicks(box("UsrText6")->lineEdit(), pin);
        box("UsrText5")->setText(QStringLiteral("王五"));
        box("UsrText2")->setText(QStringLiteral("41"));
        box("UsrText3")->setText(QStringLiteral("13900139000"));
        box("UsrText7")->setText(QStringLiteral("110108198001011234"));
        box("UsrText10")->setText(QStringLiteral("上海市浦东新区世纪大道100号"));
        box("UsrText11")->setText(QStringLiteral("200120"));
        box("UsrText4")->setText(QStringLiteral("wangwu@example.com"));
    }
};

} // namespace

// Tests member records on two levels. The first tests call MemberRules directly with tables of
// input; the others drive a real frmMember with mouse and keys, then compare the boxes, the
// recorded messages and the stored rows. Each test function, and each row of a data table, runs
// between init() and cleanup() with a fresh database of two members, so no test depends on what
// another wrote.
class tst_member final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void saveChecks_data();
    void saveChecks();
    void cardHistoryChecks_data();
    void cardHistoryChecks();
    void saveMemberWritesOnlyWhenAllowed();

    void loadsFirstMemberAndHisBalance();
    void requiredBoxComesFirst();
    void addNewMember();
    void addExistingCardRefused();
    void addCardWithHistoryRefused();
    void editNeverTestsCard();
    void addCancelEditSaveChangesOnlyThatMember();
    void loadDataSkippedWhileEditing();
    void editSavedIntoEditedMemberAfterClickingAnother();
    void editStartedWithoutCurrentRowSavesNothing();
    void emptyCardAndAddNewKeepBalance();
    void remarksAndSexNotRequired();
    void tabLeavesTheRemarks();
    void deleteNeedsLevelOneAndConfirmation();
    void saveWithoutCurrentRowChangesNothing();
    void selectedMemberShownAloneOnce();
    void levelThreeRefused();
    void passwordNeverShown();
    void printLeavesNoCurrentRow();
    void printPreviewMasksAndGoesWithTheWindow();
    void memberWithoutPasswordShowsNone_data();
    void memberWithoutPasswordShowsNone();
    void storedHashKeptUnlessNewPasswordTyped();
    void resizingFollowsWindow();

private:
    // Owns the folder with the test database. It has to outlive the windows of a test, which are
    // locals and are gone before cleanup() runs.
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    // Keys of the members with kCardA and kCardB, set anew by init(). Tests look up stored rows by
    // them, so a row is still found when its name or card has changed.
    int m_idA = 0;
    int m_idB = 0;
};

// Builds the starting state: first the folder and database, then the members that go into it, then
// the global session values. Member A is added first, so he is row 0 of the grid and B is row 1,
// which the clickRow() calls count on.
void tst_member::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    m_idA = AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    m_idB = AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));
    OperatorName = QStringLiteral("admin");
    // Level "1" may do everything tested here. Level "2" cannot delete and level "3" cannot open
    // the form, so tests of those refusals set their own level.
    OperatorLevel = QStringLiteral("1");
    // This is a global that outlives a test. A leftover ID would make the next window show a
    // single member instead of two.
    SelectedMemberID.clear();
    m_messages = std::make_unique<MessageRecorder>();
}

// Qt Test calls this after a failed test too, so the next one still starts clean. The parts go in
// the reverse order of init().
void tst_member::cleanup()
{
    m_messages.reset();
    m_folder.reset();
}

// Each row is one call of the check; an empty message means the save is allowed. Together the rows
// also fix the order of the checks: card length, then password length, then whether the card
// exists.
void tst_member::saveChecks_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("message");

    const QString cardWrong = QStringLiteral("银行卡号必须为15位!");
    const QString pinWrong = QStringLiteral("密码必须为6位!");
    QTest::newRow("14 digits") << kCardNew.left(14) << "123456" << true << true << cardWrong;
    QTest::newRow("16 digits") << kCardNew + "0" << "123456" << true << true << cardWrong;
    // Blanks around the card do not count: 17 characters are passed, 15 remain after trimming, and
    // the card is accepted.
    QTest::newRow("15 with blanks around") << " " + kCardNew + " " << "123456" << true << true << QString();
    // The opposite case: 15 characters are passed, but only 14 remain after trimming, so the card
    // is refused.
    QTest::newRow("14 and a blank") << kCardNew.left(14) + " " << "123456" << true << true << cardWrong;
    // Both values are wrong here, and only the card's message is returned.
    QTest::newRow("card before password") << kCardNew.left(14) << "12345" << true << true << cardWrong;
    QTest::newRow("5-char password") << kCardNew << "12345" << true << true << pinWrong;
    QTest::newRow("7-char password") << kCardNew << "1234567" << true << true << pinWrong;
    QTest::newRow("6 with blank around") << kCardNew << " 123456 " << true << true << QString();
    // On an edit the password box need not hold a new password. With typed false its two
    // characters are not measured at all.
    QTest::newRow("untyped password not checked") << kCardNew << "12" << false << false << QString();
    QTest::newRow("existing card on add") << kCardA << "123456" << true << true
                                          << QStringLiteral("库中已经存在 ") + kCardA + QStringLiteral(" 卡号的信息! 无法保存...");
    // The same card that is refused on adding passes on an edit, since the member being edited
    // normally holds it himself. No member ID is passed in this test; the case of another member's
    // card is in cardHistoryChecks_data().
    QTest::newRow("existing card on edit") << kCardA << "123456" << true << false << QString();
    QTest::newRow("password before existence") << kCardA << "1234" << true << true << pinWrong;
}

void tst_member::saveChecks()
{
    QFETCH(QString, card);
    QFETCH(QString, password);
    QFETCH(bool, typed);
    QFETCH(bool, adding);
    QFETCH(QString, message);
    // The optional last argument, the edited member, is left out. The ledger is empty in this
    // test, so no history rule can interfere.
    const MemberRules::SaveCheck check = MemberRules::CheckMemberSave(card, password, typed, adding);
    QCOMPARE(check.message, message);
    // ok and message must agree: a refusal carries a text, and a permitted save carries none.
    QCOMPARE(check.ok, message.isEmpty());
}

void tst_member::cardHistoryChecks_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("member");   // "A", "B" or "" (adding)
    QTest::addColumn<QString>("message");

    // The expected texts come from MemberRules itself, so these rows test which rule answers and
    // for which card, not the wording.
    const QString gone = MemberRules::CardHasHistoryMessage(kCardGone);
    const QString ownRows = MemberRules::OwnCardHasHistoryMessage(kCardA);
    QTest::newRow("add: card of a deleted member") << kCardGone << true << "" << gone;
    QTest::newRow("add: same with blanks around") << " " + kCardGone + " " << true << "" << gone;
    QTest::newRow("add: fresh card") << kCardNew << true << "" << QString();
    // Card A has both an owner and ledger rows. The duplicate is reported, not the history.
    QTest::newRow("add: member's card is a duplicate first") << kCardA << true << "" << MemberRules::CardExistsMessage(kCardA);
    QTest::newRow("edit A, card kept") << kCardA << false << "A" << QString();
    // Member A has a ledger row under his card, so any change of the number is refused, even to
    // one that nobody has used.
    QTest::newRow("edit A to a fresh card: its rows stay behind") << kCardNew << false << "A" << ownRows;
    // Two rules forbid this change: A would leave his own rows behind, and the new number has rows
    // of a deleted member. The first one answers.
    QTest::newRow("edit A to the deleted member's card") << kCardGone << false << "A" << ownRows;
    QTest::newRow("edit B to the deleted member's card") << kCardGone << false << "B" << gone;
    // B's card has no ledger rows, so he may take a new number. This shows that the refusal for A
    // comes from his rows and not from the edit as such.
    QTest::newRow("edit B to a fresh card") << kCardNew << false << "B" << QString();
    QTest::newRow("edit B to A's card") << kCardA << false << "B" << MemberRules::CardExistsMessage(kCardA);
    QTest::newRow("length before history") << kCardGone.left(14) << true << "" << QStringLiteral("银行卡号必须为15位!");
}

// A card number's ledger rows never pass to another member, and a member whose
// card has rows keeps that number.
void tst_member::cardHistoryChecks()
{
    QFETCH(QString, card);
    QFETCH(bool, adding);
    QFETCH(QString, member);
    QFETCH(QString, message);
    // Sets up the three cases of the table: A has a member and ledger rows, B has a member without
    // rows, and kCardGone has rows without a member.
    AddLedgerRow(kCardA, Money::fromYuan(100), 0);
    const int gone = AddMember(kCardGone, QStringLiteral("333333"), QStringLiteral("王五"));
    AddLedgerRow(kCardGone, Money::fromYuan(60), 0);
    // Only the member is deleted. His ledger row of 60 yuan stays, which is what makes the number
    // unusable for others.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "ID" = ?)"), {gone});

    // An invalid QVariant stands for "no member edited" and goes with the rows that add.
    const QVariant edited = member == QLatin1String("A") ? QVariant(m_idA)
                          : member == QLatin1String("B") ? QVariant(m_idB)
                                                         : QVariant();
    const MemberRules::SaveCheck check =
        MemberRules::CheckMemberSave(card, QStringLiteral("123456"), true, adding, edited);
    QCOMPARE(check.message, message);
    QCOMPARE(check.ok, message.isEmpty());
    // The password is always valid here, so every refusal of a 15-character card is about the card
    // and must send the focus to its box. The 14-character row is left out of this comparison.
    if (!check.ok && card.trimmed().size() == MemberRules::kCardLength)
        QCOMPARE(check.focus, MemberRules::SaveCheck::Focus::Card);
}

// The checks and the write share one transaction: a refusal writes nothing
// and never runs the write; a write that fails half-way leaves nothing either.
void tst_member::saveMemberWritesOnlyWhenAllowed()
{
    // A ledger row alone is enough to give the card a history; no member ever had it in this
    // database.
    AddLedgerRow(kCardGone, Money::fromYuan(60), 0);
    const QString insert = QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))");
    // Taken after the preparation, so any later difference comes from SaveMember().
    const DatabaseSnapshot before = SnapshotDatabase();

    // Counts how often the write really ran: 0 after the two refusals, 1 after the failed write, 2
    // after the good one.
    int writes = 0;
    const auto write = [&](const QString &card) {
        // The inner lambda keeps its own copy of card, because the parameter is gone once the
        // outer lambda has returned. The counter and the SQL text are taken by reference and live
        // as long as the test.
        return [&, card] {
            ++writes;
            CurrentDb().ExeSql(insert, {card, QStringLiteral("新会员")});
        };
    };
    MemberRules::SaveCheck check =
        MemberRules::SaveMember(kCardGone, QStringLiteral("123456"), true, true, {}, write(kCardGone));
    QCOMPARE(check.message, MemberRules::CardHasHistoryMessage(kCardGone));
    QCOMPARE(writes, 0);
    QCOMPARE(SnapshotDatabase(), before);

    check = MemberRules::SaveMember(kCardNew, QStringLiteral("12345"), true, true, {}, write(kCardNew));
    QCOMPARE(check.message, QStringLiteral("密码必须为6位!"));
    QCOMPARE(writes, 0);

    // A failure after the row went in: rolled back.
    QVERIFY_THROWS_EXCEPTION(DbError, MemberRules::SaveMember(kCardNew, QStringLiteral("123456"), true, true, {}, [&] {
        // The insert runs before the exception, so the counter rises to 1 while the snapshot must
        // still equal the first one. That proves a rollback, not merely a write that never
        // started.
        write(kCardNew)();
        throw DbError(QStringLiteral("写入中断"));
    }));
    QCOMPARE(writes, 1);
    QCOMPARE(SnapshotDatabase(), before);

    check = MemberRules::SaveMember(kCardNew, QStringLiteral("123456"), true, true, {}, write(kCardNew));
    QVERIFY2(check.ok, qPrintable(check.message));
    QCOMPARE(writes, 2);
    // Compares the two snapshots and keeps the new rows of the member table: exactly one, although
    // the write ran twice in all.
    const QList<QStringList> added = AddedRows(before, SnapshotDatabase(), QStringLiteral("tblMember"));
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().contains(kCardNew), qPrintable(added.first().join(u',')));
    // The session is free again for the next write.
    check = MemberRules::SaveMember(kCardNew, QStringLiteral("123456"), true, true, {}, write(kCardNew));
    // The duplicate message shows two things: the earlier save was committed, and a new check can
    // start after it.
    QCOMPARE(check.message, MemberRules::CardExistsMessage(kCardNew));
}

void tst_member::loadsFirstMemberAndHisBalance()
{
    // The balance is the sum of the card's ledger rows: 100 + 150.5 = 250.5, with 10000 units to
    // the yuan (1505000 units = 150.5). The 7 yuan of card B must not get into it.
    AddLedgerRow(kCardA, Money::fromYuan(100), 0);
    AddLedgerRow(kCardA, Money::fromUnits(1505000), 2);   // 150.5
    AddLedgerRow(kCardB, Money::fromYuan(7), 0);
    MemberWindow w;
    QVERIFY(w.window->isLoaded());
    QCOMPARE(w.window->recordset()->RecordCount(), 2);
    QCOMPARE(w.box("UsrText1")->Text(), kCardA);
    QCOMPARE(w.box("UsrText5")->Text(), QStringLiteral("张三"));
    QCOMPARE(w.box("UsrText2")->Text(), QStringLiteral("30"));
    QCOMPARE(w.box("UsrText10")->Text(), QStringLiteral("北京市海淀区中关村大街1号"));
    QCOMPARE(w.remarks()->toPlainText(), QStringLiteral("测试会员"));
    QCOMPARE(w.sex()->currentText(), QStringLiteral("男"));
    QCOMPARE(w.balance()->text(), QStringLiteral("250.5"));
    QCOMPARE(m_messages->count(), 0);

    // The window has to be visible before a row can be clicked, because only then is the grid laid
    // out.
    w.window->show();
    clickRow(w.grid(), 1);
    QCOMPARE(w.box("UsrText1")->Text(), kCardB);
    QCOMPARE(w.balance()->text(), QStringLiteral("7"));
}

void tst_member::requiredBoxComesFirst()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbAddNew"));
    // Three things are wrong at once: a 14-digit card, a 5-character password and, after the next
    // line, an empty name. Only the message for the empty box may appear.
    w.fillNew(kCardNew.left(14), QStringLiteral("12345"));
    w.box("UsrText5")->setText(QString());
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList{kRequired});
    // Asks the window for its focus widget, not the application, so the answer does not depend on
    // the window being active on the desktop.
    QCOMPARE(w.window->focusWidget(), w.box("UsrText5")->lineEdit());
    // The bar's state is 1 while adding, 2 while editing and 0 otherwise. A refused save must stay
    // in its state, so that the user can correct the boxes and save again.
    QCOMPARE(w.bar()->CurrentSate(), 1);
    QVERIFY(w.button("skbSave")->isEnabled());
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
}

void tst_member::addNewMember()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbAddNew"));
    QVERIFY(w.box("UsrText1")->Enabled());
    // The boxes held member A a moment ago. They must be emptied, or his data would slip into the
    // new record.
    QCOMPARE(w.box("UsrText1")->Text(), QString());
    QCOMPARE(w.box("UsrText6")->Text(), QString());
    w.fillNew(kCardNew, QStringLiteral("654321"));
    w.sex()->setCurrentText(QStringLiteral("女"));
    // A line break in the remarks has to survive the way into the table.
    w.remarks()->setPlainText(QStringLiteral("第一行\n第二行"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList());
    QCOMPARE(w.bar()->CurrentSate(), 0);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 3);

    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "ID","名字","性别","年龄","联系电话","邮箱","通信地址","邮编","备注","身份证号","CardPsw")"
                       R"( FROM "tblMember" WHERE "卡号" = ?)"),
        {kCardNew});
    QVERIFY(q.next());
    // The ID is higher than the last one, so a row was added and no existing member was
    // overwritten.
    QVERIFY(q.value(0).toInt() > m_idB);
    QCOMPARE(q.value(1).toString(), QStringLiteral("王五"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("女"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("41"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("13900139000"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("wangwu@example.com"));
    QCOMPARE(q.value(6).toString(), QStringLiteral("上海市浦东新区世纪大道100号"));
    QCOMPARE(q.value(7).toString(), QStringLiteral("200120"));
    QCOMPARE(q.value(8).toString(), QStringLiteral("第一行\n第二行"));
    QCOMPARE(q.value(9).toString(), QStringLiteral("110108198001011234"));
    // The table holds a hash, not the typed password. The text is therefore not compared with a
    // fixed value but checked with VerifyPassword().
    const QString hash = q.value(10).toString();
    QVERIFY(hash != QStringLiteral("654321"));
    QVERIFY(VerifyPassword(hash, QStringLiteral("654321")));
    // The window's record set was read again after the save and contains the new member.
    QCOMPARE(w.window->recordset()->RecordCount(), 3);
}

void tst_member::addExistingCardRefused()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbAddNew"));
    w.fillNew(kCardA, QStringLiteral("654321"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(),
             QStringList{QStringLiteral("库中已经存在 ") + kCardA + QStringLiteral(" 卡号的信息! 无法保存...")});
    QCOMPARE(m_messages->messages().first().style, 64);
    // The cursor goes to the box that caused the refusal.
    QCOMPARE(w.window->focusWidget(), w.box("UsrText1")->lineEdit());
    QCOMPARE(w.bar()->CurrentSate(), 1);
    QCOMPARE(w.box("UsrText5")->Text(), QStringLiteral("王五"));   // nothing lost
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
}

// A deleted member's card number with ledger rows is not handed out again:
// one message, the focus in the card box, nothing written.
void tst_member::addCardWithHistoryRefused()
{
    const int gone = AddMember(kCardGone, QStringLiteral("333333"), QStringLiteral("赵六"));
    AddLedgerRow(kCardGone, Money::fromYuan(60), 0);
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "ID" = ?)"), {gone});
    // Taken after the member was deleted, so it holds the ledger row without an owner. The refused
    // save must leave the database exactly like this.
    const DatabaseSnapshot before = SnapshotDatabase();

    MemberWindow w;
    w.window->show();
    click(w.button("skbAddNew"));
    w.fillNew(kCardGone, QStringLiteral("654321"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList{MemberRules::CardHasHistoryMessage(kCardGone)});
    QCOMPARE(m_messages->messages().first().style, 64);
    QCOMPARE(w.window->focusWidget(), w.box("UsrText1")->lineEdit());
    QCOMPARE(w.bar()->CurrentSate(), 1);
    QCOMPARE(w.box("UsrText5")->Text(), QStringLiteral("王五"));
    QCOMPARE(w.window->recordset()->RecordCount(), 2);
    QCOMPARE(SnapshotDatabase(), before);

    // Another number goes through from the same boxes.
    w.box("UsrText1")->setText(kCardNew);
    // Only the card was changed. The password typed for the first attempt still counts as typed
    // and is used for this save.
    click(w.button("skbSave"));
    // Still the one message from the refusal; the second save was silent.
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(w.bar()->CurrentSate(), 0);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 3);
}

void tst_member::editNeverTestsCard()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbEdit"));
    // The card box is locked during an edit and free again after the save, so the number cannot be
    // changed this way.
    QVERIFY(!w.box("UsrText1")->Enabled());
    w.box("UsrText5")->setText(QStringLiteral("张三改"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList());
    QCOMPARE(w.bar()->CurrentSate(), 0);
    QVERIFY(w.box("UsrText1")->Enabled());
    QCOMPARE(storedText(m_idA, QStringLiteral("名字")), QStringLiteral("张三改"));
    QCOMPARE(storedText(m_idA, QStringLiteral("卡号")), kCardA);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
}

void tst_member::addCancelEditSaveChangesOnlyThatMember()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbAddNew"));
    // Cancelling must also forget that a member was being added. Otherwise the edit below would be
    // saved as a new row, or be refused because card B exists.
    click(w.button("skbCancel"));
    QCOMPARE(w.bar()->CurrentSate(), 0);
    clickRow(w.grid(), 1);
    QCOMPARE(w.box("UsrText1")->Text(), kCardB);
    click(w.button("skbEdit"));
    w.box("UsrText3")->setText(QStringLiteral("13511112222"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList());
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
    QCOMPARE(storedText(m_idB, QStringLiteral("联系电话")), QStringLiteral("13511112222"));
    // The other member keeps the phone number he was created with, so the update was limited to
    // one ID.
    QCOMPARE(storedText(m_idA, QStringLiteral("联系电话")), QStringLiteral("13800138000"));
}

void tst_member::loadDataSkippedWhileEditing()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbEdit"));
    w.box("UsrText5")->setText(QStringLiteral("编辑中"));
    // The click lands on member B, but the boxes are not reloaded, as that would throw away the
    // unsaved name.
    clickRow(w.grid(), 1);
    QCOMPARE(w.box("UsrText1")->Text(), kCardA);
    QCOMPARE(w.box("UsrText5")->Text(), QStringLiteral("编辑中"));
    click(w.button("skbCancel"));
    // The same click as before now loads member B, since no edit is open any more.
    clickRow(w.grid(), 1);
    QCOMPARE(w.box("UsrText1")->Text(), kCardB);
    QCOMPARE(w.box("UsrText5")->Text(), QStringLiteral("李四"));
}

// While editing, a click on another row moves the grid but leaves the boxes;
// the save still belongs to the member whose data the boxes hold.
void tst_member::editSavedIntoEditedMemberAfterClickingAnother()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbEdit"));
    w.box("UsrText5")->setText(QStringLiteral("张三改"));
    clickRow(w.grid(), 1);
    QCOMPARE(w.box("UsrText1")->Text(), kCardA);
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList());
    QCOMPARE(w.bar()->CurrentSate(), 0);
    QCOMPARE(storedText(m_idA, QStringLiteral("名字")), QStringLiteral("张三改"));
    QCOMPARE(storedText(m_idA, QStringLiteral("卡号")), kCardA);
    QCOMPARE(storedText(m_idB, QStringLiteral("名字")), QStringLiteral("李四"));
    QCOMPARE(storedText(m_idB, QStringLiteral("卡号")), kCardB);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
    // The grid stands on the member that was saved.
    QCOMPARE(w.window->recordset()->value(QStringLiteral("ID")).toInt(), m_idA);
}

// Editing begun while the grid had no current row (after the printout) has no
// member to write to, also when a row is clicked before the save.
void tst_member::editStartedWithoutCurrentRowSavesNothing()
{
    MemberWindow w;
    w.window->show();
    // Positions count from 0, so with two records the position 2 is just past the last one: no row
    // is current.
    w.window->recordset()->setPosition(w.window->recordset()->RecordCount());
    click(w.button("skbEdit"));
    w.box("UsrText5")->setText(QStringLiteral("张三改"));
    // Makes member B current after the edit has begun. The save must not take him as its target,
    // because the boxes were never loaded from him for this edit.
    clickRow(w.grid(), 1);
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(),
             QStringList{QStringLiteral("没有选中的会员记录,无法保存!请先在列表中选择一个会员。")});
    // The edit stays open after the refusal.
    QCOMPARE(w.bar()->CurrentSate(), 2);
    QCOMPARE(storedText(m_idA, QStringLiteral("名字")), QStringLiteral("张三"));
    QCOMPARE(storedText(m_idB, QStringLiteral("名字")), QStringLiteral("李四"));
    QCOMPARE(storedText(m_idB, QStringLiteral("卡号")), kCardB);
}

void tst_member::emptyCardAndAddNewKeepBalance()
{
    AddLedgerRow(kCardA, Money::fromYuan(80), 0);
    // This member has no card number. He is added last and so stands in row 2.
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("名字") VALUES (?))"), {QStringLiteral("无卡")});
    MemberWindow w;
    w.window->show();
    QCOMPARE(w.balance()->text(), QStringLiteral("80"));
    clickRow(w.grid(), 2);
    QCOMPARE(w.box("UsrText5")->Text(), QStringLiteral("无卡"));
    QCOMPARE(w.box("UsrText1")->Text(), QString());
    // Without a card there is no balance to look up, and the label keeps the 80 of the member
    // shown before.
    QCOMPARE(w.balance()->text(), QStringLiteral("80"));
    clickRow(w.grid(), 1);
    // A card without ledger rows does give a result, 0. This differs from the empty card above,
    // which leaves the label alone.
    QCOMPARE(w.balance()->text(), QStringLiteral("0"));
    click(w.button("skbAddNew"));
    QCOMPARE(w.balance()->text(), QStringLiteral("0"));
}

void tst_member::tabLeavesTheRemarks()
{
    MemberWindow w;
    w.window->show();
    // A widget only reports hasFocus() in an active window, so the window is activated and waited
    // for first.
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.remarks()->setFocus();
    QTRY_VERIFY(w.remarks()->hasFocus());
    const QString before = w.remarks()->toPlainText();
    QTest::keyClick(w.remarks(), Qt::Key_Tab);
    // A plain text edit normally takes Tab as a character. Here the text must stay the same and
    // the focus must move on to the next control.
    QCOMPARE(w.remarks()->toPlainText(), before);
    QTRY_VERIFY(!w.remarks()->hasFocus());
    QCOMPARE(QApplication::focusWidget(), w.window->findChild<QWidget *>(QStringLiteral("skinButton1")));
}

void tst_member::remarksAndSexNotRequired()
{
    MemberWindow w;
    w.window->show();
    click(w.button("skbAddNew"));
    w.fillNew(kCardNew, QStringLiteral("654321"));
    w.sex()->setCurrentText(QString());
    // With the other boxes filled, empty remarks must not bring up the message for required boxes.
    w.remarks()->clear();
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList());
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 3);
}

void tst_member::deleteNeedsLevelOneAndConfirmation()
{
    AddLedgerRow(kCardA, Money::fromYuan(5), 0);
    // Level "2" may open the form, but the deletion is refused at once, without the question.
    OperatorLevel = QStringLiteral("2");
    MemberWindow w;
    w.window->show();
    click(w.button("skbDelData"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("你没有权限删除")});
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);

    // The level is changed while the window is open and counts for the next click, so the form
    // checks it at each deletion and not only at loading.
    OperatorLevel = QStringLiteral("1");
    m_messages->clear();
    // Sets the answer that the recorder gives to the question in place of a user. No keeps the
    // member, Yes below deletes him.
    m_messages->script({kAnswerNo});
    click(w.button("skbDelData"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("您确定要删除 名称:张三 的信息?")});
    QCOMPARE(m_messages->messages().first().style, 36);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);

    m_messages->clear();
    m_messages->script({kAnswerYes});
    click(w.button("skbDelData"));
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 1);
    QCOMPARE(storedText(m_idA, QStringLiteral("名字")), QStringLiteral("<no row>"));
    QCOMPARE(storedText(m_idB, QStringLiteral("名字")), QStringLiteral("李四"));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);   // the ledger stays
    QCOMPARE(w.window->recordset()->RecordCount(), 1);
}

void tst_member::saveWithoutCurrentRowChangesNothing()
{
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember")"));
    MemberWindow w;
    w.window->show();
    // With an empty table there is no member to edit. The save must be refused and must not turn
    // into an insert, although the boxes hold a complete new member.
    click(w.button("skbEdit"));
    w.fillNew(kCardNew, QStringLiteral("654321"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->count(), 1);
    QVERIFY(m_messages->lastText().contains(QStringLiteral("无法保存")));
    QCOMPARE(w.bar()->CurrentSate(), 2);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 0);
}

void tst_member::selectedMemberShownAloneOnce()
{
    // The search hands over its choice through this global, so it is set before the window is
    // created.
    SelectedMemberID = QString::number(m_idB);
    {
        MemberWindow w;
        // Opening the window uses the selection up. The second window below therefore shows both
        // members again.
        QCOMPARE(SelectedMemberID, QString());
        QCOMPARE(w.window->recordset()->RecordCount(), 1);
        QCOMPARE(w.box("UsrText1")->Text(), kCardB);
        QCOMPARE(w.grid()->model()->rowCount(), 1);
    }
    MemberWindow again;
    QCOMPARE(again.window->recordset()->RecordCount(), 2);
}

void tst_member::levelThreeRefused()
{
    OperatorLevel = QStringLiteral("3");
    SelectedMemberID = QString::number(m_idA);
    // A bare form without the helper struct, since it does not load and its controls are not
    // needed. QPointer becomes null if the form is deleted on its own, and the delete at the end
    // then does nothing.
    QPointer<frmMember> window = new frmMember;
    QVERIFY(!window->isLoaded());
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("权限不足,无法完成此动作!")});
    // A refused window leaves the selection untouched; only a loaded one uses it up.
    QCOMPARE(SelectedMemberID, QString::number(m_idA));
    window->show();
    // The form is shown and then closes itself, which may need a turn of the event loop, so the
    // test waits for it.
    QTRY_VERIFY(!window->isVisible());
    delete window;
}

void tst_member::passwordNeverShown()
{
    // Collects the files of the printout in place of a spreadsheet program, so their cells can be
    // read back.
    SpreadsheetRecorder sheets;
    MemberWindow w;
    w.window->show();
    UsrText *pin = w.box("UsrText6");
    QVERIFY(pin->isPassword());
    QCOMPARE(pin->lineEdit()->echoMode(), QLineEdit::Password);
    // The box shows a fixed placeholder in place of the stored hash, so not even the hidden text
    // reveals anything about it.
    QCOMPARE(pin->Text(), QString::fromUtf8(frmMember::kPasswordPlaceholder));

    // One index serves the record set, the grid and the printed cells, because all three keep the
    // same column order.
    const int column = w.window->recordset()->fieldIndex(QStringLiteral("CardPsw"));
    QVERIFY(column >= 0);
    QCOMPARE(w.grid()->model()->headerData(column, Qt::Horizontal).toString(), QStringLiteral("CardPsw"));
    for (int row = 0; row < w.grid()->model()->rowCount(); ++row)
        QCOMPARE(w.grid()->model()->index(row, column).data().toString(), QStringLiteral("******"));

    click(w.window->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    QCOMPARE(sheets.paths().size(), 1);
    const QList<QStringList> cells = ReadXlsx(sheets.paths().first());
    // Two members give two rows, so the cells read back have no heading row.
    QCOMPARE(cells.size(), 2);
    QCOMPARE(cells.first().size(), w.window->recordset()->fieldCount());
    QCOMPARE(cells[0][0], QString::number(m_idA));
    QCOMPARE(cells[0][1], kCardA);
    QCOMPARE(cells[0][2], QStringLiteral("张三"));
    for (const QStringList &row : cells) {
        QCOMPARE(row[column], QStringLiteral("******"));
        // The whole row is searched, not only the password column: neither a hash nor member A's
        // password may turn up in another cell.
        for (const QString &cell : row)
            QVERIFY2(!cell.startsWith(QStringLiteral("$argon2")) && cell != QStringLiteral("111111"), qPrintable(cell));
    }
}

// 打印明细 reads the grid's own record set (no masked copy of it), which then
// stands after its last row: the grid has no current row until one is clicked.
void tst_member::printLeavesNoCurrentRow()
{
    SpreadsheetRecorder sheets;
    MemberWindow w;
    w.window->show();
    // Starts on the second row, so the test also shows that the printout covers all records and
    // not just those from the current one on.
    clickRow(w.grid(), 1);
    QCOMPARE(w.window->recordset()->position(), 1);
    click(w.window->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    QCOMPARE(sheets.paths().size(), 1);
    QCOMPARE(ReadXlsx(sheets.paths().first()).size(), w.window->recordset()->RecordCount());
    QVERIFY(w.window->recordset()->isEOF());
    QVERIFY(!w.grid()->selectionModel()->hasSelection());
    QCOMPARE(m_messages->count(), 0);
    // A save now changes nothing (as after any move past the last row).
    click(w.button("skbEdit"));
    w.box("UsrText5")->setText(QStringLiteral("张三二"));
    click(w.button("skbSave"));
    QCOMPARE(storedText(m_idA, QStringLiteral("名字")), QStringLiteral("张三"));
    QCOMPARE(storedText(m_idB, QStringLiteral("名字")), QStringLiteral("李四"));
    // With no current row the grid gives an empty text, not the text of the row that was last
    // current.
    QCOMPARE(w.grid()->currentText(2), QString());

    // A click makes a row current again.
    clickRow(w.grid(), 0);
    QCOMPARE(w.window->recordset()->value(QStringLiteral("ID")).toInt(), m_idA);
    QCOMPARE(w.grid()->selectionModel()->selectedRows().size(), 1);
}

// Without a spreadsheet program: the preview of the grid's rows, the password
// column masked, across the sheet (twelve columns), gone with the window.
void tst_member::printPreviewMasksAndGoesWithTheWindow()
{
    // The function answers whether a spreadsheet program is available. With false the print button
    // opens the preview.
    InstallPreviewAndProgress([] { return false; });
    auto w = std::make_unique<MemberWindow>();
    w->window->show();
    click(w->window->findChild<SkinButton *>(QStringLiteral("skinButton2")));
    QPointer<RecordsPreview> preview;
    // The preview is a window of its own, so it is searched among the application's top-level
    // widgets. Invisible ones are passed over.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<RecordsPreview *>(top); p && p->isVisible())
            preview = p;
    }
    QVERIFY(preview);
    QCOMPARE(m_messages->count(), 0);
    QVERIFY(w->window->recordset()->isEOF());
    QCOMPARE(preview->pageLayout().rowCount(), 2);
    QCOMPARE(preview->orientation(), QPageLayout::Landscape);
    const int column = w->window->recordset()->fieldIndex(QStringLiteral("CardPsw"));
    QVERIFY(column >= 0);
    const ExportRows &rows = preview->rows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        QCOMPARE(rows.text(row, column), QStringLiteral("******"));
        for (int field = 0; field < rows.columnCount(); ++field)
            QVERIFY(!rows.text(row, field).startsWith(QStringLiteral("$argon2")));
    }
    QCOMPARE(rows.text(0, w->window->recordset()->fieldIndex(QStringLiteral("卡号"))), kCardA);
    w->window->close();
    // The preview must go when the member window closes, before the form itself is destroyed
    // below. The deletion may come a little later, hence the wait.
    QTRY_VERIFY(preview.isNull());
    w.reset();
    // These hooks are global. They are taken out again so that later tests do not open a preview.
    Platform::SetRecordsPreviewer({});
    Platform::SetProgressFactory({});
}

void tst_member::memberWithoutPasswordShowsNone_data()
{
    QTest::addColumn<QVariant>("stored");
    // An empty text and a NULL both mean that the member has no password; the two must look the
    // same on screen.
    QTest::newRow("empty") << QVariant(QStringLiteral(""));
    QTest::newRow("null") << QVariant();
}

void tst_member::memberWithoutPasswordShowsNone()
{
    QFETCH(QVariant, stored);
    // Stores the value as given, because AddMember() takes a real password.
    const int id = AddMemberStoredAs(kCardNew, stored, QStringLiteral("王五"));
    MemberWindow w;
    w.window->show();
    const int column = w.window->recordset()->fieldIndex(QStringLiteral("CardPsw"));
    int row = -1;
    for (int r = 0; r < w.grid()->model()->rowCount(); ++r) {
        // The row is found by the ID in column 0, so the test does not rest on the sort order of
        // the grid.
        if (w.grid()->model()->index(r, 0).data().toInt() == id)
            row = r;
    }
    QVERIFY(row >= 0);
    QCOMPARE(w.grid()->model()->index(row, column).data().toString(), QString());
    // The members with a password still show the mask.
    QCOMPARE(w.grid()->model()->index(row == 0 ? 1 : 0, column).data().toString(), QStringLiteral("******"));
    clickRow(w.grid(), row);
    QCOMPARE(w.box("UsrText6")->Text(), QString());
}

void tst_member::storedHashKeptUnlessNewPasswordTyped()
{
    const QString before = storedText(m_idA, QStringLiteral("CardPsw"));
    MemberWindow w;
    w.window->show();
    click(w.button("skbEdit"));
    w.box("UsrText5")->setText(QStringLiteral("张三二"));
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList());
    // The stored text itself must be equal, not just still fit the password. Hashing again would
    // give a new text even for the same password, since each hash has its own salt.
    QCOMPARE(storedText(m_idA, QStringLiteral("CardPsw")), before);

    // A new password that is too short is refused and changes nothing.
    click(w.button("skbEdit"));
    UsrText *pin = w.box("UsrText6");
    // Everything is selected first, so the typed digits replace the placeholder instead of being
    // added to it.
    pin->lineEdit()->selectAll();
    QTest::keyClicks(pin->lineEdit(), QStringLiteral("12345"));
    // The refusal leaves the edit open, which is why the next attempt types and saves without
    // pressing the edit button again.
    click(w.button("skbSave"));
    QCOMPARE(m_messages->texts(), QStringList{QStringLiteral("密码必须为6位!")});
    QCOMPARE(storedText(m_idA, QStringLiteral("CardPsw")), before);

    // Six typed digits replace it.
    pin->lineEdit()->selectAll();
    QTest::keyClicks(pin->lineEdit(), QStringLiteral("987654"));
    click(w.button("skbSave"));
    QCOMPARE(w.bar()->CurrentSate(), 0);
    const QString after = storedText(m_idA, QStringLiteral("CardPsw"));
    QVERIFY(after != before);
    QVERIFY(VerifyPassword(after, QStringLiteral("987654")));
    QVERIFY(!VerifyPassword(after, QStringLiteral("111111")));
    // The other member's password still fits, so only one row was updated.
    QVERIFY(VerifyPassword(storedText(m_idB, QStringLiteral("CardPsw")), QStringLiteral("222222")));
}

void tst_member::resizingFollowsWindow()
{
    MemberWindow w;
    w.window->show();
    w.window->resize(TwipsSize(12000, 7000));
    QTRY_COMPARE(w.window->size(), TwipsSize(12000, 7000));
    usrBar *bar = w.bar();
    const QRect grid = w.grid()->geometry();
    QCOMPARE(grid.left(), 0);
    // QRect::bottom() is the last row of pixels inside the rectangle, so the grid starts one below
    // it, without a gap or an overlap.
    QCOMPARE(grid.top(), bar->geometry().bottom() + 1);
    const double barTop = PixelsToTwips(bar->y());
    // The window's outer size counts, frame included.
    const QSize outer = w.window->frameGeometry().size();
    // The form reckons in twips: the grid is 500 narrower than the window, so an outer width of
    // 12000 gives 11500. One pixel of difference is allowed for rounding between twips and pixels.
    QVERIFY(qAbs(grid.width() - TwipsToPixels(PixelsToTwips(outer.width()) - 500)) <= 1);
    // The height loses the bar's top position and another 1000 twips. With the bar at 0, an outer
    // height of 7000 would leave 6000.
    QVERIFY(qAbs(grid.height() - TwipsToPixels(PixelsToTwips(outer.height()) - barTop - 1000)) <= 1);

    // A height that cannot be is skipped; the width still follows.
    const int heightBefore = w.grid()->height();
    w.window->resize(TwipsSize(9000, 3000));
    QTRY_COMPARE(w.window->width(), TwipsSize(9000, 3000).width());
    QCOMPARE(w.grid()->height(), heightBefore);
    // The same rule as above for the new width: an outer width of 9000 twips gives a grid of 8500.
    QVERIFY(qAbs(w.grid()->width() - TwipsToPixels(PixelsToTwips(w.window->frameGeometry().width()) - 500)) <= 1);
}

// Creates the QApplication that the widgets need and runs all the test slots. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_member)
#include "tst_member.moc"
