// Record sets: typed reading, changes written back at once by key, filters,
// clones, failures that leave the snapshot alone, and the grid's table model.
// Snapshots are read straight through the engine where it can be; what they
// hold is checked against what QSqlQuery reads for the same statement.

#include "common/TestSupport.h"
#include "data/engines/DatabaseEngine.h"
#include "data/records/Recordset.h"
#include "data/records/RecordsetModel.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/DbError.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace TestSupport;

namespace {

// Runs record sets and the table model against a real database and checks a change in several
// places: the stored row, read by a separate query, the snapshot in memory, and the signals sent.
// Each test gets its own database through m_folder, which init creates and cleanup drops, so row
// counts and keys do not carry over. Typed reading is checked by running a statement twice,
// through QSqlQuery and through OpenRecordset, and comparing the two Outcome values. Sets opened
// by key are compared with a full snapshot in key order. Tests bound to one engine's value kinds
// branch or skip.
const QString kCardA = QStringLiteral("622200000000001");
const QString kCardB = QStringLiteral("622200000000002");
// The third member where a test needs one. In sameOutcomeAsDriver it is the card that nobody
// holds, so looking it up gives an empty result.
const QString kCardC = QStringLiteral("622200000000003");

// Asks the database rather than a snapshot, so a test can tell a value that was written from one
// that is merely buffered in a record set.
QString storedText(const QString &sql, const QVariantList &values = {})
{
    return ResultText(QueryFirstValue(sql, values));
}

// Finds the member by key, because several tests give two members the same name or change the card
// number, and neither would then pick out one row.
QString memberName(int id)
{
    return storedText(QStringLiteral(R"(SELECT "名字" FROM "tblMember" WHERE "ID" = ?)"), {id});
}

// Selects all columns, the key "ID" among them. Without the key in the result, the set could not
// write back; see recordsetWithoutKeyRefusesChanges.
RecordsetPtr allMembers()
{
    return CurrentDb().OpenRecordset(QStringLiteral("Select * From tblMember"));
}

// A cell written out with its kind, so that two reads compare as text and a
// difference shows in the failure message.
QString describe(const QVariant &v)
{
    // A database null is expected as an invalid variant. A null QString is a different value and
    // comes out as "QString:(null)", so confusing the two fails a comparison.
    if (!v.isValid())
        return QStringLiteral("null");
    // The type name is part of the text, so a 42 held as int and a 42 held as qlonglong do not
    // compare equal.
    const QString kind = QString::fromLatin1(v.typeName());
    // Hex keeps zero bytes and unprintable bytes visible: 00 ff 10 becomes "QByteArray:00ff10".
    // Null and empty arrays both give empty hex, hence the extra "(null)" mark.
    if (v.metaType().id() == QMetaType::QByteArray)
        return kind + QLatin1Char(':') + QString::fromLatin1(v.toByteArray().toHex())
             + (v.toByteArray().isNull() ? QStringLiteral("(null)") : QString());
    // A null string and an empty string compare equal in Qt, so the mark is needed to tell them
    // apart here.
    if (v.metaType().id() == QMetaType::QString)
        return kind + QLatin1Char(':') + v.toString() + (v.toString().isNull() ? QStringLiteral("(null)") : QString());
    // Milliseconds are written out so that a stray fraction of a second shows up as a difference.
    if (v.metaType().id() == QMetaType::QDateTime)
        return kind + QLatin1Char(':') + v.toDateTime().toString(Qt::ISODateWithMs);
    // Whole numbers, reals and money end here, for example "qlonglong:2996".
    return kind + QLatin1Char(':') + Recordset::displayText(v);
}

// What a statement gives: its field names and its rows, or its failure.
struct Outcome {
    // Set when the statement failed at any stage. readThroughDriver then also empties fields and
    // rows, so rows read before the failure do not count as a result.
    bool failed = false;
    // The driver side stores the engine's own words and the record set side stores the DbError
    // message, which wraps them. sameOutcomeAsDriver therefore looks for one inside the other
    // instead of comparing for equality.
    QString error;
    QStringList fields;
    // Cells as describe writes them, one list per row, in the order of fields.
    QList<QStringList> rows;
};

// The statement through QSqlQuery, each cell typed as a record set types it.
Outcome readThroughDriver(const QString &sql, const QVariantList &values)
{
    // Works on the same connection as the record sets, so both reads see the same data and the
    // same session settings.
    Outcome out;
    QSqlQuery q(CurrentDb().connection());
    // Has to be set before the statement runs; Qt does not apply it to a result that is already
    // active.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    // Values are bound by position from 0. The loop is skipped when prepare failed, so the error
    // of prepare stays the one reported.
    for (qsizetype i = 0; ok && i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    ok = ok && q.exec();
    if (ok) {
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            out.fields.append(record.fieldName(i));
        while (q.next()) {
            QStringList row;
            // QSqlQuery gives raw column values, while a record set types them by field name, such
            // as a whole number in "Momeny" as Money. Passing the raw value through the same
            // typedValue makes the two sides comparable.
            for (int i = 0; i < record.count(); ++i)
                row.append(describe(Recordset::typedValue(record.fieldName(i), q.value(i))));
            out.rows.append(row);
        }
        // next() returns false at the end of the rows and also on an error part way through, so
        // the last error decides which of the two it was.
        ok = !q.lastError().isValid();
    }
    if (!ok) {
        out.failed = true;
        // Errors that the driver raises by itself, such as a wrong number of bound values, carry
        // no database text; the general text stands in for it.
        out.error = q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText();
        out.fields.clear();
        out.rows.clear();
    }
    return out;
}

// Reads the same statement through a snapshot, going by row and field index so that the current
// row plays no part. A failure arrives as a DbError and is turned into an Outcome, which lets a
// test compare failures as well as rows.
Outcome readThroughRecordset(const QString &sql, const QVariantList &values)
{
    Outcome out;
    try {
        const RecordsetPtr rs = CurrentDb().OpenRecordset(sql, values);
        for (int i = 0; i < rs->fieldCount(); ++i)
            out.fields.append(rs->fieldName(i));
        for (int r = 0; r < rs->RecordCount(); ++r) {
            QStringList row;
            for (int i = 0; i < rs->fieldCount(); ++i)
                row.append(describe(rs->valueAt(r, i)));
            out.rows.append(row);
        }
    } catch (const DbError &error) {
        out.failed = true;
        out.error = error.message();
    }
    return out;
}

// Tells whether the engine reads the statement itself. An empty optional means it declines and the
// driver has to do the reading. A value alone does not mean success: a statement that fails while
// stepping also counts as taken.
bool takesEngineRoad(const QString &sql, const QVariantList &values = {})
{
    return CurrentDb().engine().fetchAll(CurrentDb().connection(), sql, values).has_value();
}

} // namespace

// Qt Test runs the private slots as tests, except init and cleanup, which surround the tests, and
// the functions ending in _data, which supply rows to the test of the same name.
class TstRecordset final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, and again before each data row of a data-driven one, so rows
    // of one table of cases cannot affect each other.
    void init();
    void cleanup();

    void readsFieldsByNameAndPosition();
    void typedMoneyDateAndNull();
    void movesBetweenBoundaries();
    void addNewInsertsAndRereadsKey();
    void addNewLedgerRowGetsDefaults();
    void updateWritesByKeyOnly();
    void updateOperatorByUserName();
    void setValueAtWritesAtOnce();
    void deleteRemovesByKey();
    void filterIsExactAndRemovable();
    void cloneIsIndependentSnapshot();
    // Must keep the name of its test plus _data, since Qt Test pairs the two by name.
    void failedWriteLeavesSnapshot_data();
    void failedWriteLeavesSnapshot();
    void rowDeletedElsewhereIsReported();
    void ledgerRowsAreOnlyAdded();
    void recordsetWithoutKeyRefusesChanges();
    void modelShowsMoneyDatesAndMasks();
    void modelWritesThroughAndRefuses();
    void engineReadMatchesDriverRead();
    void sameOutcomeAsDriver_data();
    void sameOutcomeAsDriver();
    void storedDatesRead_data();
    void storedDatesRead();
    void storedCellsAsFetched();
    void tableByKeyReadsRowsWhenAsked();
    void tableByKeyWritesDeletesAndFilters();
    void tableByKeyInKeyOrder();
    void engineReadsWholeNumbers_data();
    void engineReadsWholeNumbers();

private:
    // Kept out of the slots, so Qt Test does not run it by itself. engineReadMatchesDriverRead
    // calls it when the tests run on a server.
    void serverReadMatchesDriverRead();

    // Owns the folder and database of the running test; null between cleanup and the next init.
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstRecordset::init()
{
    // The assignment builds the new folder before it would drop an old one. cleanup has already
    // emptied the pointer by then, so two folders do not exist at once.
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstRecordset::cleanup()
{
    m_folder.reset();
}

void TstRecordset::readsFieldsByNameAndPosition()
{
    const int first = AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));

    RecordsetPtr rs = allMembers();
    QCOMPARE(rs->table(), QStringLiteral("tblMember"));
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->fieldName(0), QStringLiteral("ID"));
    QCOMPARE(rs->fieldName(2), QStringLiteral("名字"));
    // A freshly opened set stands on its first row, so reading by field position needs no move
    // beforehand.
    QCOMPARE(rs->value(0).toInt(), first);
    QCOMPARE(rs->text(2), QStringLiteral("张三"));
    // Names match without regard to letter case.
    QCOMPARE(rs->fieldIndex(QStringLiteral("cardpsw")), rs->fieldIndex(QStringLiteral("CardPsw")));
    QVERIFY(rs->fieldIndex(QStringLiteral("CardPsw")) > 0);
    QCOMPARE(rs->text(QStringLiteral("id")), QString::number(first));
    // Two ways of handling an unknown name: fieldIndex answers -1 so a caller can test for it,
    // while reading a value by that name throws.
    QCOMPARE(rs->fieldIndex(QStringLiteral("nothing")), -1);
    QVERIFY_THROWS_EXCEPTION(DbError, rs->value(QStringLiteral("nothing")));
}

void TstRecordset::typedMoneyDateAndNull()
{
    // One yuan is 10000 units, so 125000 units must read as 12.5. The second row holds -3 units,
    // which checks that the sign and the leading zeros of -0.0003 survive.
    AddLedgerRow(kCardA, Money::fromUnits(125000), 0, {}, {}, 0, QStringLiteral("2024-03-05 10:20:30"));
    AddLedgerRow(kCardA, -Money::fromUnits(3), 1, {}, {}, 4, QStringLiteral("2024-03-06 00:00:01"));

    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("select * from tblAccount"));
    QCOMPARE(rs->table(), QStringLiteral("tblAccount"));
    const int money = rs->fieldIndex(QStringLiteral("Momeny"));
    // The name is matched without regard to case, and typing goes by field name, which is why this
    // column comes back as QDateTime although it was given as text.
    const int date = rs->fieldIndex(QStringLiteral("date"));
    QVERIFY(rs->isMoneyField(money));
    QVERIFY(rs->isDateField(date));
    QVERIFY(!rs->isMoneyField(date));

    QCOMPARE(rs->value(money).metaType(), QMetaType::fromType<Money>());
    QCOMPARE(rs->value(money).value<Money>(), Money::fromUnits(125000));
    QCOMPARE(rs->text(money), QStringLiteral("12.5"));
    QCOMPARE(rs->value(date).metaType().id(), int(QMetaType::QDateTime));
    QCOMPARE(rs->value(date).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
    QCOMPARE(rs->text(date), QStringLiteral("2024-03-05 10:20:30"));
    // Columns the row did not set read as null, and as "".
    QVERIFY(!rs->value(QStringLiteral("FlagCardID")).isValid());
    QCOMPARE(rs->text(QStringLiteral("LogInCount")), QString());

    rs->MoveNext();
    QCOMPARE(rs->text(money), QStringLiteral("-0.0003"));
    // The first row was added with a count of 0 and is expected to read as empty, the second with
    // 4. This separates "not set" from a number.
    QCOMPARE(rs->text(QStringLiteral("LogInCount")), QStringLiteral("4"));
    // rows() covers the whole set and does not depend on the current row, which is the second one
    // here.
    QCOMPARE(rs->rows().size(), 2);
    QCOMPARE(rs->rows().at(1).at(money).value<Money>(), -Money::fromUnits(3));
}

void TstRecordset::movesBetweenBoundaries()
{
    RecordsetPtr empty = allMembers();
    // An empty set is at both ends at once, and reading a field there gives an invalid value
    // instead of throwing.
    QVERIFY(empty->isBOF());
    QVERIFY(empty->isEOF());
    QVERIFY(!empty->hasCurrentRow());
    QVERIFY(!empty->value(0).isValid());

    AddMember(kCardA, QStringLiteral("111111"));
    AddMember(kCardB, QStringLiteral("222222"));
    RecordsetPtr rs = allMembers();
    // The spy is attached after opening, so it counts the moves below and not the initial
    // positioning.
    QSignalSpy moved(rs.get(), &Recordset::currentChanged);
    QVERIFY(!rs->isBOF());
    QCOMPARE(rs->position(), 0);
    rs->MovePrevious();
    QVERIFY(rs->isBOF());
    rs->MoveLast();
    QCOMPARE(rs->text(QStringLiteral("卡号")), kCardB);
    rs->MoveNext();
    QVERIFY(rs->isEOF());
    // Already past the last row, so this call changes nothing and sends no signal. The calls
    // before it went before the first row, to 1 and to 2, which makes three signals in all.
    rs->MoveNext();
    QCOMPARE(rs->position(), 2);
    QCOMPARE(moved.count(), 3);
    QCOMPARE(moved.last().at(0).toInt(), 2);
}

void TstRecordset::addNewInsertsAndRereadsKey()
{
    AddMember(kCardA, QStringLiteral("111111"));
    RecordsetPtr rs = allMembers();
    // Checks that listeners hear of the insert once, with the index of the new row, which is 1
    // behind the single existing row.
    QSignalSpy inserted(rs.get(), &Recordset::rowInserted);

    rs->AddNew();
    QVERIFY(rs->isAdding());
    rs->setValue(QStringLiteral("卡号"), kCardB);
    rs->setValue(QStringLiteral("名字"), QStringLiteral("李四"));
    rs->setValue(QStringLiteral("年龄"), QStringLiteral("41"));
    // While a row is being added, reads come from the buffer, not from the row that was current
    // before.
    QCOMPARE(rs->text(QStringLiteral("名字")), QStringLiteral("李四"));   // buffered value reads back
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 1);                   // nothing written yet
    rs->Update();

    QVERIFY(!rs->isAdding());
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
    // The snapshot grows by the new row and makes it current, so the ID can be read straight from
    // the set without opening it again.
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->position(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(0).toInt(), 1);
    // The new row carries the ID that the database gave it.
    const QString id = rs->text(QStringLiteral("ID"));
    QVERIFY(!id.isEmpty());
    // Looks the ID up by card number in the table, so the key in the snapshot is compared with the
    // stored one and not with itself.
    QCOMPARE(ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"),
                                    {{QStringLiteral("卡号"), kCardB}})),
             id);
    QCOMPARE(rs->text(QStringLiteral("备注")), QString());
}

void TstRecordset::addNewLedgerRowGetsDefaults()
{
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblAccount"));
    // One second of slack on both sides: stored dates carry whole seconds, so a row stamped in
    // this very second could otherwise appear older than the moment taken here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    rs->AddNew();
    rs->setValue(QStringLiteral("CardID"), kCardA);
    rs->setValue(QStringLiteral("Momeny"), QVariant::fromValue(Money::fromUnits(-5)));
    rs->setValue(QStringLiteral("Action"), QStringLiteral("取出"));
    rs->Update();
    // The column is read under another name, and the bare unit count -5 is expected, not the money
    // form -0.0005.
    QCOMPARE(storedText(QStringLiteral(R"(SELECT "Momeny" AS units FROM "tblAccount")")), QStringLiteral("-5"));
    // The row was read back: the database's date is in the snapshot.
    const QDateTime stamped = rs->value(QStringLiteral("date")).toDateTime();
    QVERIFY(stamped.isValid());
    QVERIFY(stamped >= before && stamped <= QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(rs->value(QStringLiteral("Momeny")).value<Money>(), Money::fromUnits(-5));
    // Columns that were left out of the new row and have no default stay null after the row is
    // read back.
    QVERIFY(!rs->value(QStringLiteral("LogInCount")).isValid());

    // Money given as text is parsed, not taken as units.
    rs->AddNew();
    rs->setValue(QStringLiteral("CardID"), kCardA);
    rs->setValue(QStringLiteral("Momeny"), QStringLiteral("12.5"));
    rs->Update();
    // 12.5 yuan is 125000 units, and with the -5 from the first row the sum is 124995. Had the
    // text been taken as units, the sum would be far smaller.
    QCOMPARE(storedText(QStringLiteral(R"(SELECT SUM("Momeny") FROM "tblAccount")")), QStringLiteral("124995"));
    rs->AddNew();
    // Text that is no amount is refused as soon as it is set, before Update and before anything
    // reaches the database.
    QVERIFY_THROWS_EXCEPTION(DbError, rs->setValue(QStringLiteral("Momeny"), QStringLiteral("12,5")));
}

void TstRecordset::updateWritesByKeyOnly()
{
    const int a = AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    // Both members share a name, so an update that matched rows by their old values instead of by
    // key would change both and fail the check on the first member.
    const int b = AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("张三"));   // same name
    RecordsetPtr rs = allMembers();
    QSignalSpy changed(rs.get(), &Recordset::rowChanged);
    rs->MoveLast();
    rs->setValue(QStringLiteral("名字"), QStringLiteral("王五"));
    // A line break inside the text has to come back unchanged.
    rs->setValue(QStringLiteral("备注"), QStringLiteral("第一行\n第二行"));
    QCOMPARE(memberName(b), QStringLiteral("张三"));   // buffered until Update
    rs->Update();
    QCOMPARE(memberName(b), QStringLiteral("王五"));
    QCOMPARE(memberName(a), QStringLiteral("张三"));
    QCOMPARE(storedText(QStringLiteral(R"(SELECT "备注" FROM "tblMember" WHERE "ID" = ?)"), {b}),
             QStringLiteral("第一行\n第二行"));
    QCOMPARE(rs->text(QStringLiteral("名字")), QStringLiteral("王五"));
    // Two fields were set but Update writes them together, so listeners hear of one change, to row
    // 1.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toInt(), 1);

    // Writing null stores null.
    rs->setValue(QStringLiteral("备注"), QVariant());
    rs->Update();
    QVERIFY(QueryFirstValue(QStringLiteral(R"(SELECT "备注" FROM "tblMember" WHERE "ID" = ?)"), {b})->isNull());
}

void TstRecordset::updateOperatorByUserName()
{
    // tblUser is keyed by a text column, not by a whole number, so this covers writing back
    // through the other kind of key.
    AddOperator(QStringLiteral("admin"), QStringLiteral("a"), 1);
    AddOperator(QStringLiteral("bob"), QStringLiteral("b"), 3);
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser"));
    const QString adminHash = storedText(QStringLiteral(R"(SELECT "Password" FROM "tblUser" WHERE "UserName" = 'admin')"));
    // With the filter on, bob is row 0 of the visible rows although he is the second row of the
    // table. The update has to go by his key, not by that position, or it would reach admin.
    rs->setFilter(QStringLiteral("UserName"), QStringLiteral("bob"));
    QCOMPARE(rs->RecordCount(), 1);
    rs->setValue(QStringLiteral("PassWord"), QStringLiteral("new-hash"));   // name in another case
    rs->Update();
    QCOMPARE(storedText(QStringLiteral(R"(SELECT "Password" FROM "tblUser" WHERE "UserName" = 'bob')")),
             QStringLiteral("new-hash"));
    QCOMPARE(storedText(QStringLiteral(R"(SELECT "Password" FROM "tblUser" WHERE "UserName" = 'admin')")),
             adminHash);
}

void TstRecordset::setValueAtWritesAtOnce()
{
    const int a = AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    const int b = AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));
    RecordsetPtr rs = allMembers();
    QSignalSpy changed(rs.get(), &Recordset::rowChanged);
    // Takes a row index and writes without AddNew or Update around it. The current row is 0
    // throughout, so the change to row 1 shows that the index is what counts.
    rs->setValueAt(1, QStringLiteral("名字"), QStringLiteral("赵六"));
    QCOMPARE(memberName(b), QStringLiteral("赵六"));
    QCOMPARE(memberName(a), QStringLiteral("张三"));
    // Field 2 is the name column, as readsFieldsByNameAndPosition establishes.
    QCOMPARE(rs->valueAt(1, 2).toString(), QStringLiteral("赵六"));
    QCOMPARE(rs->position(), 0);   // the current row stays
    QCOMPARE(changed.count(), 1);
    // Two rows have the indexes 0 and 1, so 2 is the first index out of range.
    QVERIFY_THROWS_EXCEPTION(DbError, rs->setValueAt(2, QStringLiteral("名字"), QStringLiteral("x")));
}

void TstRecordset::deleteRemovesByKey()
{
    AddMember(kCardA, QStringLiteral("111111"));
    const int b = AddMember(kCardB, QStringLiteral("222222"));
    AddMember(kCardC, QStringLiteral("333333"));
    RecordsetPtr rs = allMembers();
    QSignalSpy removed(rs.get(), &Recordset::rowRemoved);
    rs->MoveNext();
    QCOMPARE(rs->value(QStringLiteral("ID")).toInt(), b);
    rs->Delete();
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
    QVERIFY(!LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("ID"), b}}).has_value());
    QCOMPARE(rs->RecordCount(), 2);
    // The row after the deleted one slides into its index, so the position stays 1 and shows the
    // third member without a move.
    QCOMPARE(rs->text(QStringLiteral("卡号")), kCardC);   // the next row is current
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(0).toInt(), 1);
    // Removes what is now the last row. Nothing slides in behind it, so the set ends up past the
    // end and a further Delete has no row to work on.
    rs->Delete();
    QVERIFY(rs->isEOF());
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 1);
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Delete());   // no current row
    // The refused Delete must not have reached the table; one member is still there.
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 1);
}

void TstRecordset::filterIsExactAndRemovable()
{
    AddOperator(QStringLiteral("Admin"), QStringLiteral("a"), 1);
    AddOperator(QStringLiteral("clerk"), QStringLiteral("c"), 3);
    AddOperator(QStringLiteral("clerk2"), QStringLiteral("c"), 3);
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser"));
    QSignalSpy reset(rs.get(), &Recordset::reset);
    // Stands on the last row first, so that the return to position 0 under the filter can be seen.
    rs->MoveLast();

    rs->setFilter(QStringLiteral("username"), QStringLiteral("clerk"));
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->position(), 0);
    QCOMPARE(rs->text(QStringLiteral("UserName")), QStringLiteral("clerk"));
    // A filter replaces the visible rows as a whole, and listeners are told once by reset instead
    // of by single removals.
    QCOMPARE(reset.count(), 1);

    // Replaces the former filter instead of narrowing it: the previous one left a single row,
    // while this one finds both clerks. The level is compared in its text form, so 3 is given as
    // "3".
    rs->setFilter(QStringLiteral("UserLevel"), QStringLiteral("3"));
    QCOMPARE(rs->RecordCount(), 2);
    rs->setFilter(QStringLiteral("UserName"), QStringLiteral("admin"));   // exact: case counts
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY(rs->isEOF() && rs->isBOF());
    // An empty field name takes the filter off, and all three rows return without the statement
    // being opened again.
    rs->setFilter(QString(), QString());
    QCOMPARE(rs->RecordCount(), 3);
    QVERIFY_THROWS_EXCEPTION(DbError, rs->setFilter(QStringLiteral("nothing"), QStringLiteral("x")));
}

void TstRecordset::cloneIsIndependentSnapshot()
{
    AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    const int b = AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));
    RecordsetPtr rs = allMembers();
    rs->setFilter(QStringLiteral("卡号"), kCardB);
    RecordsetPtr copy = rs->Clone();
    // The clone starts from the filtered rows, so it holds one row and not two.
    QCOMPARE(copy->RecordCount(), 1);
    QCOMPARE(copy->table(), QStringLiteral("tblMember"));
    QCOMPARE(copy->text(QStringLiteral("名字")), QStringLiteral("李四"));
    copy->MoveNext();
    // Moves of the clone leave the original where it stood; each keeps its own position.
    QVERIFY(copy->isEOF());
    QCOMPARE(rs->position(), 0);

    // A clone writes back like the original.
    copy->setValueAt(0, QStringLiteral("名字"), QStringLiteral("钱七"));
    QCOMPARE(memberName(b), QStringLiteral("钱七"));
    QCOMPARE(rs->text(QStringLiteral("名字")), QStringLiteral("李四"));   // a snapshot of its own

    // Closing empties the original and makes it refuse changes, while the clone stays open because
    // it does not depend on the set it came from.
    rs->Close();
    QVERIFY(!rs->isOpen());
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY(copy->isOpen());
    QVERIFY_THROWS_EXCEPTION(DbError, rs->AddNew());
}

void TstRecordset::failedWriteLeavesSnapshot_data()
{
    // The kind selects the write to attempt. The checks after it are shared by all four, since a
    // failed write has to leave the same state whichever way it was made.
    QTest::addColumn<int>("kind");
    QTest::newRow("AddNew with a card number that exists") << 0;
    QTest::newRow("Update to a card number that exists") << 1;
    QTest::newRow("setValueAt to a card number that exists") << 2;
    QTest::newRow("Update of a column that does not exist in the table") << 3;
}

void TstRecordset::failedWriteLeavesSnapshot()
{
    QFETCH(int, kind);
    AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    const int b = AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));
    // The added column "Extra" belongs to the result but not to the table, so the set can be
    // opened and edited and fails when the change is written.
    RecordsetPtr rs = kind == 3 ? CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT *, 1 AS "Extra" FROM "tblMember")"))
                                : allMembers();
    // Taken before any change, so the later comparison covers every cell and not just the ones
    // that were touched.
    const QList<QVariantList> before = rs->rows();
    rs->MoveLast();
    // Attached after MoveLast. Both spies must stay at zero, since a listener told of a change
    // that failed would show data that is not stored.
    QSignalSpy inserted(rs.get(), &Recordset::rowInserted);
    QSignalSpy changed(rs.get(), &Recordset::rowChanged);

    switch (kind) {
    case 0:
        rs->AddNew();
        rs->setValue(QStringLiteral("卡号"), kCardA.toUpper());
        rs->setValue(QStringLiteral("名字"), QStringLiteral("重复"));
        QVERIFY_THROWS_EXCEPTION(DbError, rs->Update());
        break;
    case 1:
        rs->setValue(QStringLiteral("卡号"), kCardA);
        // A valid change alongside the one that fails. It must not be saved on its own, which
        // memberName checks at the end.
        rs->setValue(QStringLiteral("名字"), QStringLiteral("不应保存"));
        QVERIFY_THROWS_EXCEPTION(DbError, rs->Update());
        break;
    case 2:
        QVERIFY_THROWS_EXCEPTION(DbError, rs->setValueAt(1, QStringLiteral("卡号"), kCardA));
        break;
    case 3:
        rs->setValue(QStringLiteral("名字"), QStringLiteral("不应保存"));
        // The change to the name would succeed alone, but both fields go out in one Update, so the
        // unknown column makes the whole write fail.
        rs->setValue(QStringLiteral("Extra"), 2);
        QVERIFY_THROWS_EXCEPTION(DbError, rs->Update());
        break;
    }
    // A failed Update leaves the buffer in place, so it is discarded here before the snapshot is
    // compared; reads would otherwise still show the buffered values.
    rs->CancelUpdate();
    QCOMPARE(rs->rows(), before);
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->position(), 1);
    QCOMPARE(rs->text(QStringLiteral("名字")), QStringLiteral("李四"));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
    QCOMPARE(memberName(b), QStringLiteral("李四"));
}

void TstRecordset::rowDeletedElsewhereIsReported()
{
    const int a = AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    RecordsetPtr rs = allMembers();
    // Deletes behind the record set's back, as another session could. The snapshot still holds the
    // row.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "ID" = ?)"), {a});
    rs->setValue(QStringLiteral("名字"), QStringLiteral("王五"));
    try {
        rs->Update();
        // Reached if Update did not throw. An UPDATE that matches no row is not an error in SQL,
        // so the record set has to notice by itself that nothing was written.
        QFAIL("an update of a vanished row was taken as written");
    } catch (const DbError &error) {
        // The text looked for says that the row is no longer in the database, which sets this case
        // apart from other write failures.
        QVERIFY(error.message().contains(QStringLiteral("已不在数据库中")));
    }
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 0);
    rs->CancelUpdate();
    // After the buffer is dropped, the snapshot shows the old name again although the row is gone
    // from the table.
    QCOMPARE(rs->text(QStringLiteral("名字")), QStringLiteral("张三"));
}

void TstRecordset::ledgerRowsAreOnlyAdded()
{
    // 100 yuan is stored as 1000000 units, the count checked at the end.
    AddLedgerRow(kCardA, Money::fromYuan(100), 0);
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("Select * from tblAccount"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs->setValueAt(0, QStringLiteral("Momeny"), QVariant::fromValue(Money::fromYuan(1))));
    // Setting a field merely fills the buffer and is allowed; the refusal comes when Update tries
    // to change an existing ledger row. Adding rows stays possible, as addNewLedgerRowGetsDefaults
    // shows.
    rs->setValue(QStringLiteral("Momeny"), QVariant::fromValue(Money::fromYuan(1)));
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Update());
    rs->CancelUpdate();
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Delete());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);
    QCOMPARE(storedText(QStringLiteral(R"(SELECT "Momeny" AS units FROM "tblAccount")")), QStringLiteral("1000000"));
    QCOMPARE(rs->value(QStringLiteral("Momeny")).value<Money>(), Money::fromYuan(100));
}

void TstRecordset::recordsetWithoutKeyRefusesChanges()
{
    AddMember(kCardA, QStringLiteral("111111"));
    // The table is recognised, but the result lacks the key column. A row could not be told from
    // others by its card alone as far as the set knows, so changes and deletes are refused.
    RecordsetPtr cards = CurrentDb().OpenRecordset(QStringLiteral("Select 卡号 From tblMember"));
    QCOMPARE(cards->table(), QStringLiteral("tblMember"));
    QVERIFY_THROWS_EXCEPTION(DbError, cards->setValueAt(0, QStringLiteral("卡号"), kCardB));
    QVERIFY_THROWS_EXCEPTION(DbError, cards->Delete());

    RecordsetPtr joined = CurrentDb().OpenRecordset(
        QStringLiteral(R"(SELECT m."ID", a."Momeny" FROM "tblMember" m JOIN "tblAccount" a ON a."CardID" = m."卡号")"));
    // A join has no single table to write to, so the table name is empty and even AddNew is
    // refused. The same empty name is expected for a statement without a table.
    QCOMPARE(joined->table(), QString());
    QVERIFY_THROWS_EXCEPTION(DbError, joined->AddNew());
    RecordsetPtr computed = CurrentDb().OpenRecordset(QStringLiteral("SELECT 1 AS one"));
    QCOMPARE(computed->table(), QString());
    QCOMPARE(ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("卡号"), {})), kCardA);
}

void TstRecordset::modelShowsMoneyDatesAndMasks()
{
    // 12505000 units at 10000 to the yuan give 1250.5.
    AddLedgerRow(kCardA, Money::fromUnits(12505000), 0, {}, {}, 0, QStringLiteral("2024-03-05 10:20:30"));
    RecordsetModel ledger;
    // The column list comes from LedgerColumns instead of a star; the model is expected to show
    // seven columns for it.
    ledger.setRecordset(CurrentDb().OpenRecordset(QStringLiteral("Select %1 from tblAccount").arg(Sql::LedgerColumns())));
    QCOMPARE(ledger.rowCount(), 1);
    QCOMPARE(ledger.columnCount(), 7);
    const int money = ledger.recordset()->fieldIndex(QStringLiteral("Momeny"));
    const int date = ledger.recordset()->fieldIndex(QStringLiteral("date"));
    // Without a choice of visible columns, a model column is the same as a field index, so the two
    // are used interchangeably here.
    QCOMPARE(ledger.data(ledger.index(0, money), Qt::DisplayRole).toString(), QStringLiteral("1250.5"));
    QCOMPARE(ledger.data(ledger.index(0, date), Qt::DisplayRole).toString(), QStringLiteral("2024-03-05 10:20:30"));
    QCOMPARE(ledger.data(ledger.index(0, ledger.recordset()->fieldIndex(QStringLiteral("FlagCardID"))), Qt::DisplayRole)
                 .toString(),
             QString());
    QCOMPARE(ledger.headerData(money, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Momeny"));

    // Passwords of 3 and 10 characters, an empty one and a null one, which between them cover the
    // cases of both masks. They are inserted directly, so their lengths are known.
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName", "Password", "UserLevel") VALUES ('a', 'abc', 1), ('b', 'abcdefghij', 2), ('c', '', 3), ('d', NULL, 3))"));
    RecordsetModel users;
    users.setRecordset(CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser")));
    const int pw = users.recordset()->fieldIndex(QStringLiteral("Password"));
    users.setColumnMask(pw, RecordsetModel::Mask::PerCharacter);
    // PerCharacter gives away the length, 3 stars for "abc" and 10 for the other. Fixed shows six
    // stars for both.
    QCOMPARE(users.data(users.index(0, pw), Qt::DisplayRole).toString(), QStringLiteral("***"));
    QCOMPARE(users.data(users.index(1, pw), Qt::DisplayRole).toString(), QStringLiteral("**********"));
    QCOMPARE(users.data(users.index(1, pw), Qt::EditRole).toString(), QString());   // never shown in an editor
    QCOMPARE(users.columnMask(pw), RecordsetModel::Mask::PerCharacter);
    users.setColumnMask(pw, RecordsetModel::Mask::Fixed);
    QCOMPARE(users.columnMask(pw), RecordsetModel::Mask::Fixed);
    QCOMPARE(users.data(users.index(0, pw), Qt::DisplayRole).toString(), QStringLiteral("******"));
    QCOMPARE(users.data(users.index(1, pw), Qt::DisplayRole).toString(), QStringLiteral("******"));
    // No password stored, none shown: an empty and a null cell stay empty.
    for (RecordsetModel::Mask mask : {RecordsetModel::Mask::Fixed, RecordsetModel::Mask::PerCharacter}) {
        users.setColumnMask(pw, mask);
        QCOMPARE(users.data(users.index(2, pw), Qt::DisplayRole).toString(), QString());
        QCOMPARE(users.data(users.index(3, pw), Qt::DisplayRole).toString(), QString());
    }
    users.setColumnMask(pw, RecordsetModel::Mask::Fixed);

    // Visible columns and captions.
    const int name = users.recordset()->fieldIndex(QStringLiteral("UserName"));
    // From here on the model has its own column numbers: column 0 is the user name and column 1
    // the password, wherever these fields stand in the record set.
    users.setVisibleColumns({name, pw});
    // The caption is set by field index, while headerData below is asked by column number.
    users.setHeaderCaption(name, QStringLiteral("用户名"));
    QCOMPARE(users.columnCount(), 2);
    QCOMPARE(users.fieldForColumn(1), pw);
    QCOMPARE(users.data(users.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("b"));
    QCOMPARE(users.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("用户名"));
}

void TstRecordset::modelWritesThroughAndRefuses()
{
    AddOperator(QStringLiteral("admin"), QStringLiteral("a"), 1);
    AddOperator(QStringLiteral("bob"), QStringLiteral("b"), 3);
    RecordsetModel model;
    model.setRecordset(CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser")));
    const int pw = model.recordset()->fieldIndex(QStringLiteral("Password"));
    const int name = model.recordset()->fieldIndex(QStringLiteral("UserName"));
    // Editing has to be allowed per column. setData checks this itself and does not rely on the
    // view having looked at flags.
    model.setEditableColumns({pw});
    QVERIFY(model.flags(model.index(1, pw)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(1, name)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(1, name), QStringLiteral("eve"), Qt::EditRole));

    // Reads the password from the table on every call, so the checks below see what was really
    // written.
    const auto stored = [](const QString &user) {
        return ResultText(LookupField(QStringLiteral("tblUser"), QStringLiteral("Password"),
                                      {{QStringLiteral("UserName"), user}}));
    };
    const QString bobBefore = stored(QStringLiteral("bob"));

    // The hook refuses: nothing changes anywhere.
    model.beforeWrite = [](int, int, QVariant &value) { return value.toString().size() >= 3; };
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.setData(model.index(1, pw), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(stored(QStringLiteral("bob")), bobBefore);
    QCOMPARE(model.recordset()->valueAt(1, pw).toString(), bobBefore);
    QCOMPARE(dataChanged.count(), 0);

    // The hook changes the value (as a hash would): the changed value is written.
    model.beforeWrite = [](int, int, QVariant &value) {
        value = QStringLiteral("H:") + value.toString();
        return true;
    };
    // The hook turns "secret" into "H:secret", and that form has to reach the table. The prefix
    // makes it visible that the changed value was stored and not the typed one.
    QVERIFY(model.setData(model.index(1, pw), QStringLiteral("secret"), Qt::EditRole));
    QCOMPARE(stored(QStringLiteral("bob")), QStringLiteral("H:secret"));
    QVERIFY(stored(QStringLiteral("admin")) != QStringLiteral("H:secret"));
    QCOMPARE(dataChanged.count(), 1);

    // A write the database refuses is handed to the grid and leaves the cell.
    model.beforeWrite = nullptr;
    // Removes the row directly, so the next write finds no row to update and fails inside the
    // record set, as in rowDeletedElsewhereIsReported.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblUser" WHERE "UserName" = 'bob')"));
    QStringList failures;
    // The DbError does not leave setData, which the view calls and which can only answer true or
    // false; the reason travels through this callback.
    model.writeFailed = [&failures](const DbError &error) { failures.append(error.message()); };
    QVERIFY(!model.setData(model.index(1, pw), QStringLiteral("again"), Qt::EditRole));
    QCOMPARE(failures.size(), 1);
    // The cell keeps the last value that was really written, not the one that was refused.
    QCOMPARE(model.recordset()->valueAt(1, pw).toString(), QStringLiteral("H:secret"));
}

void TstRecordset::engineReadMatchesDriverRead()
{
    if (OnServer()) {
        serverReadMatchesDriverRead();
        return;
    }
    // Every kind of cell the engine has, mixed within columns, with nulls, and
    // in the typed columns: money units, stored dates, dates that are no dates.
    CurrentDb().ExeSql(QStringLiteral(
        R"(CREATE TABLE "Mixed" ("ID" INTEGER PRIMARY KEY, "Momeny" INTEGER, "date" TEXT, "Any", "Txt" TEXT, "Num" REAL))"));
    // The remainders 4, 6, 8, 3 and 2 cycle at different speeds, so neighbouring rows combine
    // different kinds. Row 1, for example, has the largest 64-bit number, a stored date and a
    // whole number in "Any", while row 2 has a negative amount, an impossible day and a real.
    CurrentDb().ExeSql(QStringLiteral(R"(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
        INSERT INTO "Mixed" SELECT i,
            CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN 9223372036854775807 ELSE i * 7919 - 10000000 END,
            CASE i % 6 WHEN 0 THEN NULL
                       WHEN 1 THEN strftime('%Y-%m-%d %H:%M:%S', 1700000000 + i * 35711, 'unixepoch')
                       WHEN 2 THEN '2023-02-29 10:00:00'
                       WHEN 3 THEN date(1700000000 + i * 86400, 'unixepoch')
                       WHEN 4 THEN '2024-03-05T10:20:30'
                       ELSE 'kein Datum' END,
            CASE i % 8 WHEN 0 THEN NULL WHEN 1 THEN i WHEN 2 THEN i / 8.0 WHEN 3 THEN '会员' || i
                       WHEN 4 THEN x'00ff10' WHEN 5 THEN zeroblob(0) WHEN 6 THEN -9223372036854775808
                       ELSE '' END,
            CASE i % 3 WHEN 0 THEN 'a' || char(0) || 'b' WHEN 1 THEN printf('%.*c', i % 300, 'x')
                       ELSE '北京市海淀区中关村大街' || i || '号' END,
            CASE i % 2 WHEN 0 THEN NULL ELSE i * 0.25 END
        FROM n)"));

    // Adds a field name with a dot and an expression without a name, so the comparison of field
    // names covers more than plain columns. The ORDER BY is needed because the rows are compared
    // by index.
    const QString sql = QStringLiteral(R"(SELECT *, 1.5 AS "x.y", "Any" || '' FROM "Mixed" ORDER BY "ID")");
    // Without this check the record set could fall back on the driver, and the comparison would
    // pass while comparing the driver with itself.
    QVERIFY(takesEngineRoad(sql));
    const Outcome driver = readThroughDriver(sql, {});
    const Outcome snapshot = readThroughRecordset(sql, {});
    QVERIFY(!driver.failed);
    QCOMPARE(snapshot.fields, driver.fields);
    QCOMPARE(snapshot.rows.size(), 3000);
    for (qsizetype r = 0; r < driver.rows.size(); ++r)
        QCOMPARE(snapshot.rows.at(r), driver.rows.at(r));

    // Reading all rows at once, filtering and cloning read the same cells.
    const RecordsetPtr rs = CurrentDb().OpenRecordset(sql);
    const QList<QVariantList> rows = rs->rows();
    QCOMPARE(rows.size(), 3000);
    // Row 0 is i = 1, whose "Momeny" is the largest 64-bit number; it must pass through Money
    // without loss.
    QCOMPARE(describe(rows.at(0).at(1)), driver.rows.at(0).at(1));
    QCOMPARE(describe(rows.at(2999).at(4)), driver.rows.at(2999).at(4));
    QCOMPARE(rows.at(0).at(1).metaType(), QMetaType::fromType<Money>());
    // 29 February 2023 does not exist, so the cell stays text and the filter matches it as text.
    // It stands in the rows with i % 6 = 2, which are 500 of the 3000.
    rs->setFilter(QStringLiteral("date"), QStringLiteral("2023-02-29 10:00:00"));
    QCOMPARE(rs->RecordCount(), 500);
    const RecordsetPtr copy = rs->Clone();
    QCOMPARE(copy->RecordCount(), 500);
    // The matching rows are 2, 8, 14 and so on, so the one at index 499 has the ID 2 + 6 * 499 =
    // 2996. This also checks that clone and filter keep the order of the rows.
    QCOMPARE(describe(copy->valueAt(499, 0)), QStringLiteral("qlonglong:2996"));
}

void TstRecordset::serverReadMatchesDriverRead()
{
    // The server's column types as the schema uses them, with nulls: whole
    // numbers (money units among them), texts, dates to the second, and the
    // kinds a site's own query may bring (reals, decimals).
    CurrentDb().ExeSql(QStringLiteral(
        R"(CREATE TABLE "Mixed" ("ID" BIGINT PRIMARY KEY, "Momeny" BIGINT, "date" TIMESTAMP(0), "Txt" TEXT,
                                 "Num" DOUBLE PRECISION, "Dec" NUMERIC, "Small" INTEGER))"));
    CurrentDb().ExeSql(QStringLiteral(R"(
        INSERT INTO "Mixed" SELECT i,
            CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN 9223372036854775807 WHEN 2 THEN -9223372036854775808
                       ELSE i * 7919 - 10000000 END,
            CASE i % 3 WHEN 0 THEN NULL ELSE TIMESTAMP '2023-11-14 22:13:20' + i * interval '35711 seconds' END,
            CASE i % 3 WHEN 0 THEN NULL WHEN 1 THEN repeat('x', i % 300) ELSE '北京市海淀区中关村大街' || i || '号' END,
            CASE i % 2 WHEN 0 THEN NULL ELSE i * 0.25 END,
            CASE i % 5 WHEN 0 THEN NULL ELSE i / 8.0 END,
            CASE i % 6 WHEN 0 THEN NULL ELSE -i END
        FROM generate_series(1, 3000) i)"));

    const QString sql = QStringLiteral(R"(SELECT * FROM "Mixed" ORDER BY "ID")");
    QVERIFY(takesEngineRoad(sql));
    const Outcome driver = readThroughDriver(sql, {});
    const Outcome snapshot = readThroughRecordset(sql, {});
    QVERIFY(!driver.failed);
    QCOMPARE(snapshot.fields, driver.fields);
    QCOMPARE(snapshot.rows.size(), 3000);
    for (qsizetype r = 0; r < driver.rows.size(); ++r)
        QCOMPARE(snapshot.rows.at(r), driver.rows.at(r));

    // Truth values and bytes too (every statement of a server session goes
    // this road, its answer awaited with a bound), and read as the driver
    // reads them; only an empty byte string reads as a null one, as it does
    // on the embedded engine.
    for (const QString &other : {QStringLiteral(R"(SELECT "ID" % 2 = 0 AS "even" FROM "Mixed" ORDER BY "ID" LIMIT 2)"),
                                 QStringLiteral(R"(SELECT '\x00ff10'::bytea AS "b", '\x41'::bytea AS "one")")}) {
        QVERIFY(takesEngineRoad(other));
        QCOMPARE(readThroughRecordset(other, {}).rows, readThroughDriver(other, {}).rows);
    }
    const QString empty = QStringLiteral(R"(SELECT ''::bytea AS "e")");
    QVERIFY(takesEngineRoad(empty));
    QCOMPARE(readThroughRecordset(empty, {}).rows, QList<QStringList>{{QStringLiteral("QByteArray:(null)")}});
}

void TstRecordset::sameOutcomeAsDriver_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");   // given to OpenRecordset
    QTest::addColumn<QVariantList>("stored");   // the forms the driver gets for them
    QTest::addColumn<bool>("engineRoad");

    // One value is bound three times to show its storage kind, the value itself and whether it is
    // null. A value bound as text instead of as a number would show in the first column even where
    // the second looks the same.
    const QString three = QStringLiteral(R"(SELECT typeof(?) AS "kind", ? AS "value", ? IS NULL AS "isNull")");
    const auto thrice = [](const QVariant &v) { return QVariantList{v, v, v}; };
    // value goes to the record set and stored to the driver. They differ where the record set
    // converts first: Money of 125000 units becomes the whole number 125000, and a date with time
    // becomes text.
    const auto row = [&](const char *name, const QVariant &value, const QVariant &stored, bool road) {
        QTest::newRow(name) << three << thrice(value) << thrice(stored) << road;
    };
    row("null string", QString(), QString(), true);
    row("empty string", QStringLiteral(""), QStringLiteral(""), true);
    row("text", QStringLiteral("会员 7 'x'"), QStringLiteral("会员 7 'x'"), true);
    row("int", 42, 42, true);
    row("bool", true, true, true);
    // Larger than a signed 32-bit number can hold, so a binding through int would turn it
    // negative.
    row("uint", 4000000000u, 4000000000u, true);
    // One beyond 2^53 in size, so a detour through double would round it to -9007199254740992.
    row("long long", qlonglong(-9007199254740993LL), qlonglong(-9007199254740993LL), true);
    row("double", 2.5, 2.5, true);
    // The length is given explicitly because the first byte is zero and would end a C string.
    row("bytes", QByteArray("\x00\x01", 2), QByteArray("\x00\x01", 2), true);
    row("null bytes", QByteArray(), QByteArray(), true);
    row("invalid", QVariant(), QVariant(), true);
    row("money as units", QVariant::fromValue(Money::fromUnits(125000)), qlonglong(125000), true);
    row("date and time as text", QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)),
        QStringLiteral("2024-03-05 10:20:30"), true);
    // Kinds bound in the driver's own way go the driver's way.
    row("day", QDate(2024, 3, 5), QDate(2024, 3, 5), false);
    row("unsigned long long", qulonglong(7), qulonglong(7), false);

    const QString member = QStringLiteral(R"(SELECT "名字" FROM "tblMember" WHERE "卡号" = ?)");
    QTest::newRow("member by card") << member << QVariantList{kCardA} << QVariantList{kCardA} << true;
    QTest::newRow("no row") << member << QVariantList{kCardC} << QVariantList{kCardC} << true;
    QTest::newRow("too few values") << QStringLiteral(R"(SELECT ? AS "a", ? AS "b")") << QVariantList{1}
                                    << QVariantList{1} << false;
    QTest::newRow("too many values") << QStringLiteral(R"(SELECT ? AS "a")") << QVariantList{1, 2}
                                     << QVariantList{1, 2} << false;
    QTest::newRow("named placeholder") << QStringLiteral(R"(SELECT :a AS "a")") << QVariantList{1}
                                       << QVariantList{1} << false;
    QTest::newRow("numbered placeholder") << QStringLiteral(R"(SELECT ?1 AS "a")") << QVariantList{1}
                                          << QVariantList{1} << false;
    QTest::newRow("no such table") << QStringLiteral(R"(SELECT * FROM "nowhere")") << QVariantList{}
                                   << QVariantList{} << false;
    QTest::newRow("syntax error") << QStringLiteral("SELEC 1") << QVariantList{} << QVariantList{} << false;
    QTest::newRow("empty statement") << QString() << QVariantList{} << QVariantList{} << false;
    // Prepares, then fails on the first row: the engine's reason is reported.
    QTest::newRow("fails while stepping") << QStringLiteral(R"(SELECT abs(-9223372036854775807 - 1) AS "a")")
                                          << QVariantList{} << QVariantList{} << true;
}

void TstRecordset::sameOutcomeAsDriver()
{
    CORVAN_ONLY_ON_SQLITE("the cells of the engine's own value kinds (typeof) and its binding");
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QVariantList, stored);
    QFETCH(bool, engineRoad);
    AddMember(kCardA, QStringLiteral("111111"), QStringLiteral("张三"));
    AddMember(kCardB, QStringLiteral("222222"), QStringLiteral("李四"));

    // Asked with the stored forms, since the engine is called directly here and the conversion
    // that OpenRecordset makes has not taken place.
    QCOMPARE(takesEngineRoad(sql, stored), engineRoad);
    const Outcome driver = readThroughDriver(sql, stored);
    const Outcome snapshot = readThroughRecordset(sql, values);
    // Compared before the rows, so a failure on one side alone is reported as such and not as a
    // difference in rows.
    QCOMPARE(snapshot.failed, driver.failed);
    if (driver.failed) {
        // The explanation of an error of no known kind, the engine's text after it.
        QVERIFY2(snapshot.error.startsWith(DbFailureMessage(DbFailure::Unknown, QString())), qPrintable(snapshot.error));
        QVERIFY2(snapshot.error.contains(driver.error), qPrintable(snapshot.error + " / " + driver.error));
        return;
    }
    if (engineRoad)   // the driver names a "?" column after its own rewriting of the text
        QCOMPARE(snapshot.fields, driver.fields);
    QCOMPARE(snapshot.rows, driver.rows);
}

void TstRecordset::storedDatesRead_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("expected");   // invalid: the text stays as it is

    QTest::newRow("stored form") << QStringLiteral("2024-03-05 10:20:30")
                                 << QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    QTest::newRow("leap day") << QStringLiteral("2024-02-29 23:59:59")
                              << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59));
    QTest::newRow("first second") << QStringLiteral("2000-01-01 00:00:00")
                                  << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0));
    QTest::newRow("no such day") << QStringLiteral("2023-02-29 10:00:00") << QDateTime();
    QTest::newRow("month 13") << QStringLiteral("2023-13-01 10:00:00") << QDateTime();
    QTest::newRow("minute 60") << QStringLiteral("2023-01-01 10:60:00") << QDateTime();
    QTest::newRow("letters") << QStringLiteral("2023-0a-01 10:00:00") << QDateTime();
    // Forms the stored one is not: read as Qt's own parsers read them.
    QTest::newRow("other separators") << QStringLiteral("2023/01/01 10:00:00")
                                      << QDateTime(QDate(2023, 1, 1), QTime(10, 0, 0));
    QTest::newRow("hour 24") << QStringLiteral("2024-03-05 24:00:00") << QDate(2024, 3, 6).startOfDay();
    QTest::newRow("iso form") << QStringLiteral("2024-03-05T10:20:30")
                              << QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    QTest::newRow("day only") << QStringLiteral("2024-03-05") << QDate(2024, 3, 5).startOfDay();
    QTest::newRow("no date") << QStringLiteral("kein Datum") << QDateTime();
}

void TstRecordset::storedDatesRead()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, expected);

    // Typing is tested first without the database; the field name "date" is what makes the text be
    // read as a date.
    const QVariant typed = Recordset::typedValue(QStringLiteral("date"), stored);
    if (!expected.isValid()) {
        // Text that is no date is kept as it was stored, so the content of the cell is not lost to
        // the user.
        QCOMPARE(typed.metaType().id(), int(QMetaType::QString));
        QCOMPARE(typed.toString(), stored);
    } else {
        QCOMPARE(typed.metaType().id(), int(QMetaType::QDateTime));
        QCOMPARE(typed.toDateTime(), expected);
        // QDateTime values in different time specs can still compare equal, so the local time is
        // checked separately.
        QCOMPARE(typed.toDateTime().timeSpec(), Qt::LocalTime);
    }
    // Read from the file the same way. A server's date column takes only real
    // dates, and gives them back in the stored form.
    if (OnServer() && !expected.isValid())
        return;
    // Stores the text directly, then reads it through a record set. The result must agree with
    // typedValue in type as well as in value.
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "date") VALUES (?, ?))"), {kCardA, stored});
    const RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT "date" FROM "tblAccount")"));
    QCOMPARE(describe(rs->value(0)), describe(typed));
}

// The cells as the engine handed them out, without QVariants: the same values
// as the typed reading, and none for a row written through the record set.
void TstRecordset::storedCellsAsFetched()
{
    CORVAN_ONLY_ON_SQLITE("the engine's own cell kinds (blobs among them)");
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral("SELECT 42 AS a, 2.5 AS b, '卡号' AS c, NULL AS d, x'00ff' AS e, '' AS f UNION ALL "
                       "SELECT -7, 0.0, 'x', 1, x'', 'y'"));
    QCOMPARE(rs->RecordCount(), 2);
    PackedRow::Cell cell;
    QVERIFY(rs->storedCellAt(0, 0, cell));
    QCOMPARE(cell.kind, PackedRow::Kind::Integer);
    QCOMPARE(cell.integer, qint64(42));
    QVERIFY(rs->storedCellAt(0, 1, cell));
    QCOMPARE(cell.kind, PackedRow::Kind::Real);
    QCOMPARE(cell.real, 2.5);
    QVERIFY(rs->storedCellAt(0, 2, cell));
    QCOMPARE(cell.kind, PackedRow::Kind::Text);
    QCOMPARE(QString::fromUtf8(cell.bytes), QStringLiteral("卡号"));
    QVERIFY(rs->storedCellAt(0, 3, cell));
    QCOMPARE(cell.kind, PackedRow::Kind::Null);
    QVERIFY(rs->storedCellAt(0, 4, cell));
    QCOMPARE(cell.kind, PackedRow::Kind::Blob);
    QCOMPARE(cell.bytes.toByteArray(), QByteArray("\x00\xff", 2));
    QVERIFY(rs->storedCellAt(0, 5, cell));
    QCOMPARE(cell.kind, PackedRow::Kind::Text);
    QVERIFY(cell.bytes.isEmpty());
    QVERIFY(rs->storedCellAt(1, 0, cell));
    QCOMPARE(cell.integer, qint64(-7));
    // Every cell agrees with the typed reading.
    for (int row = 0; row < 2; ++row) {
        for (int field = 0; field < rs->fieldCount(); ++field) {
            QVERIFY(rs->storedCellAt(row, field, cell));
            const QVariant typed = rs->valueAt(row, field);
            switch (cell.kind) {
            case PackedRow::Kind::Null:
                QVERIFY(!typed.isValid());
                break;
            case PackedRow::Kind::Integer:
                QCOMPARE(typed.toLongLong(), cell.integer);
                break;
            case PackedRow::Kind::Boolean:
                QCOMPARE(typed.toBool(), cell.integer != 0);
                break;
            case PackedRow::Kind::Real:
                QCOMPARE(typed.toDouble(), cell.real);
                break;
            case PackedRow::Kind::Text:
                QCOMPARE(typed.toString(), QString::fromUtf8(cell.bytes));
                break;
            case PackedRow::Kind::Blob:
                QCOMPARE(typed.toByteArray(), cell.bytes.toByteArray());
                break;
            }
        }
    }
    QVERIFY(!rs->storedCellAt(2, 0, cell));
    QVERIFY(!rs->storedCellAt(0, 6, cell));
    QVERIFY(!rs->storedCellAt(-1, 0, cell));

    // A row written through the record set holds typed values.
    AddMember(kCardA, QStringLiteral("111111"));
    RecordsetPtr members = allMembers();
    QVERIFY(members->storedCellAt(0, 0, cell));
    members->MoveFirst();
    members->setValue(QStringLiteral("名字"), QStringLiteral("王五"));
    members->Update();
    QVERIFY(!members->storedCellAt(0, 0, cell));
    QCOMPARE(members->valueAt(0, members->fieldIndex(QStringLiteral("名字"))).toString(), QStringLiteral("王五"));
}

namespace {

// 600 members, more than one read of a by-key record set takes.
QList<qint64> addManyMembers()
{
    // One transaction around all inserts, so the database does not commit 600 times.
    WriteTransaction transaction;
    for (int i = 0; i < 600; ++i)
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字", "年龄") VALUES (?, ?, ?))"),
                           {QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("名%1").arg(i),
                            i % 7 ? QVariant(QString::number(20 + i % 50)) : QVariant()});
    transaction.commit();
    QList<qint64> ids;
    // Insertion order and key order agree here, so ids.at(i) belongs to the member with card c
    // followed by i in three digits, such as c007 for 7. The tests below rely on this link.
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT "ID" FROM "tblMember" ORDER BY "ID")"));
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

} // namespace

void TstRecordset::tableByKeyReadsRowsWhenAsked()
{
    const QList<qint64> ids = addManyMembers();
    const RecordsetPtr lazy = CurrentDb().OpenTableByKey(QStringLiteral("tblMember"));
    // Read before the deletion below, so it still holds the row that goes missing and can serve
    // for all the others.
    const RecordsetPtr full =
        CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember" ORDER BY "ID")"));
    // The count is known before member rows are read, since the keys alone are enough for it.
    QCOMPARE(lazy->RecordCount(), 600);
    QCOMPARE(lazy->table(), QStringLiteral("tblMember"));
    QCOMPARE(lazy->fieldCount(), full->fieldCount());
    for (int f = 0; f < full->fieldCount(); ++f)
        QCOMPARE(lazy->fieldName(f), full->fieldName(f));
    // A member deleted by another session before its row is read keeps only
    // its key (the record set still counts it, as a snapshot would).
    const int gone = 400;
    // Has to happen before values are read from the lazy set, because a row already fetched would
    // keep its old cells.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "ID" = ?)"), {ids.at(gone)});
    // Rows far apart, backwards and forwards, as scrolling asks for them.
    for (int row : {599, 0, 300, 299, 301, 450, 1, 128, 127, 598, 64, 555}) {
        for (int f = 0; f < full->fieldCount(); ++f)
            QCOMPARE(lazy->valueAt(row, f), full->valueAt(row, f));
        QCOMPARE(lazy->valueAt(row, lazy->fieldIndex(QStringLiteral("ID"))).toLongLong(), ids.at(row));
    }
    QCOMPARE(lazy->valueAt(gone, lazy->fieldIndex(QStringLiteral("ID"))).toLongLong(), ids.at(gone));
    QVERIFY(!lazy->valueAt(gone, lazy->fieldIndex(QStringLiteral("卡号"))).isValid());
    // The current row reads like any other; every row in order is the full snapshot's.
    lazy->setPosition(250);
    // Row 250 was not in the list above, so a move has to lead to the same fetching as an access
    // by index.
    QCOMPARE(lazy->text(QStringLiteral("卡号")), QStringLiteral("c250"));
    const QList<QVariantList> all = lazy->rows();
    QCOMPARE(all.size(), 600);
    for (int row = 0; row < 600; ++row) {
        // The deleted row is left out because the full snapshot still has its values, while the
        // lazy set has only its key.
        if (row != gone)
            QCOMPARE(all.at(row), full->rows().at(row));
    }
}

void TstRecordset::tableByKeyWritesDeletesAndFilters()
{
    const QList<qint64> ids = addManyMembers();
    RecordsetPtr lazy = CurrentDb().OpenTableByKey(QStringLiteral("tblMember"));
    // A change to a row not read yet keeps its other values.
    lazy->setPosition(520);
    lazy->setValue(QStringLiteral("名字"), QStringLiteral("改名"));
    lazy->Update();
    QCOMPARE(lazy->text(QStringLiteral("名字")), QStringLiteral("改名"));
    // Reading the card number after the write shows that the unread fields were not replaced by
    // nulls in the set; the queries below check the same in the table.
    QCOMPARE(lazy->text(QStringLiteral("卡号")), QStringLiteral("c520"));
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral(R"(SELECT "名字" FROM "tblMember" WHERE "ID" = ?)"), {ids.at(520)})->toString(),
             QStringLiteral("改名"));
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral(R"(SELECT "卡号" FROM "tblMember" WHERE "ID" = ?)"), {ids.at(520)})->toString(),
             QStringLiteral("c520"));
    // Deleting a row not read yet deletes that member; the next becomes current.
    lazy->setPosition(530);
    lazy->Delete();
    QCOMPARE(lazy->RecordCount(), 599);
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral(R"(SELECT count(*) FROM "tblMember" WHERE "ID" = ?)"), {ids.at(530)})->toInt(), 0);
    // Member 531 moves into index 530. From here on the rows behind it are one index lower than
    // their insertion number.
    QCOMPARE(lazy->text(QStringLiteral("卡号")), QStringLiteral("c531"));
    // A new member goes to the end.
    lazy->AddNew();
    lazy->setValue(QStringLiteral("卡号"), QStringLiteral("c-new"));
    lazy->Update();
    QCOMPARE(lazy->RecordCount(), 600);
    // 599 rows remained after the deletion, so the new row gets index 599.
    QCOMPARE(lazy->position(), 599);
    QCOMPARE(lazy->text(QStringLiteral("卡号")), QStringLiteral("c-new"));
    QVERIFY(lazy->value(QStringLiteral("ID")).toLongLong() > ids.last());
    // A clone reads its own rows; the filter reads every row it needs.
    const RecordsetPtr clone = lazy->Clone();
    // An empty filter text matches null ages. Of the 600 members, those with i % 7 = 0 have none,
    // which makes 86, and the new member makes 87. The deleted 530 leaves remainder 5 and would
    // not have counted.
    lazy->setFilter(QStringLiteral("年龄"), QString());
    QCOMPARE(lazy->RecordCount(), 1 + int(std::count_if(ids.begin(), ids.end(), [&](qint64 id) {
                 const int i = int(ids.indexOf(id));
                 return i != 530 && i % 7 == 0;
             })));
    lazy->setFilter(QStringLiteral("卡号"), QStringLiteral("c010"));
    QCOMPARE(lazy->RecordCount(), 1);
    QCOMPARE(lazy->text(QStringLiteral("名字")), QStringLiteral("名10"));
    lazy->setFilter(QString(), QString());
    QCOMPARE(lazy->RecordCount(), 600);
    // The clone was taken before the filters and is not affected by them.
    QCOMPARE(clone->RecordCount(), 600);
    // Indexes below 530 are untouched by the deletion, so 10 and 520 still match the card numbers.
    // The second check shows that the clone sees the changed name.
    QCOMPARE(clone->valueAt(10, clone->fieldIndex(QStringLiteral("卡号"))).toString(), QStringLiteral("c010"));
    QCOMPARE(clone->valueAt(520, clone->fieldIndex(QStringLiteral("名字"))).toString(), QStringLiteral("改名"));
    // Only a table with a whole-number key opens this way.
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().OpenTableByKey(QStringLiteral("tblAccount")));
}

void TstRecordset::tableByKeyInKeyOrder()
{
    // Card numbers that run against the order of the IDs: the engine may hand
    // the keys out in the order of its card-number index; the record set is in
    // the order of the keys all the same.
    {
        WriteTransaction transaction;
        // 7 and 300 have no common factor, so the 300 numbers are all different and lie between
        // 700 and 999: 999 for i = 0, 992 for i = 1, and so on with wraps. Sorting by card
        // therefore gives a different order than sorting by ID.
        for (int i = 0; i < 300; ++i)
            CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                               {QStringLiteral("c%1").arg(999 - (i * 7) % 300, 3, 10, QLatin1Char('0')),
                                QStringLiteral("名%1").arg(i)});
        transaction.commit();
    }
    const RecordsetPtr full =
        CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblMember" ORDER BY "ID")"));
    const RecordsetPtr lazy = CurrentDb().OpenTableByKey(QStringLiteral("tblMember"));
    QCOMPARE(lazy->RecordCount(), 300);
    // Equality of the full lists also depends on order, so keys taken in index order would fail
    // here even though the same members were present.
    QCOMPARE(lazy->rows(), full->rows());
}

void TstRecordset::engineReadsWholeNumbers_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("direct");          // read by the engine's own road
    // Positions in the list of members that the test adds, since the real IDs are known only at
    // run time. The test joins these with numbers; a row fills one of the two at most.
    QTest::addColumn<QList<int>>("members");   // the IDs of these members (of k1, k2, k3), in this order
    QTest::addColumn<QList<qint64>>("numbers"); // or these numbers

    QTest::newRow("keys") << QStringLiteral(R"(SELECT "ID" FROM "tblMember" ORDER BY "ID")") << QVariantList{}
                          << true << QList<int>{0, 1, 2} << QList<qint64>{};
    QTest::newRow("bound") << QStringLiteral(R"(SELECT "ID" FROM "tblMember" WHERE "卡号" <> ? ORDER BY "ID" DESC)")
                           << QVariantList{QStringLiteral("k2")} << true << QList<int>{2, 0} << QList<qint64>{};
    // No rows is still a valid reading: a value is returned and its list is empty, which differs
    // from declining.
    QTest::newRow("none") << QStringLiteral(R"(SELECT "ID" FROM "tblMember" WHERE "卡号" = ?)")
                          << QVariantList{QStringLiteral("k9")} << true << QList<int>{} << QList<qint64>{};
    // 3000000000 is beyond a signed 32-bit number and so is the product 12000000000. The cast
    // gives the bound value a 64-bit type on a server, which would otherwise choose one from the
    // context.
    QTest::newRow("beyond 32 bits") << QStringLiteral("SELECT CAST(? AS BIGINT) * 4") << QVariantList{qint64(3000000000)}
                                    << true << QList<int>{} << QList<qint64>{12000000000};
    QTest::newRow("negative") << QStringLiteral("SELECT -CAST(? AS BIGINT)") << QVariantList{qint64(7)} << true
                              << QList<int>{} << QList<qint64>{-7};
    // This row and the two after it cannot be read as a plain list of whole numbers. The engine
    // has to decline instead of skipping or converting cells, and their expected lists stay empty
    // and are not compared.
    QTest::newRow("two columns") << QStringLiteral(R"(SELECT "ID", "ID" FROM "tblMember")") << QVariantList{}
                                 << false << QList<int>{} << QList<qint64>{};
    QTest::newRow("text cell") << QStringLiteral(R"(SELECT "卡号" FROM "tblMember")") << QVariantList{} << false
                               << QList<int>{} << QList<qint64>{};
    QTest::newRow("null cell") << QStringLiteral(R"(SELECT NULLIF("ID", "ID") FROM "tblMember")") << QVariantList{}
                               << false << QList<int>{} << QList<qint64>{};
}

void TstRecordset::engineReadsWholeNumbers()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(bool, direct);
    QFETCH(QList<int>, members);
    QFETCH(QList<qint64>, numbers);
    QList<qint64> ids;
    for (const char *card : {"k1", "k2", "k3"})
        ids.append(AddMember(QString::fromLatin1(card), QStringLiteral("111111"), QStringLiteral("名")));
    QList<qint64> expected = numbers;
    // Turns member positions into IDs: for the positions 2 and 0, the ID of k3 comes first and
    // that of k1 second.
    for (int member : std::as_const(members))
        expected.append(ids.at(member));
    const DatabaseEngine &engine = CurrentDb().engine();
    const std::optional<FetchedIntegers> read =
        engine.fetchIntegers(CurrentDb().connection(), engine.statementText(sql), values);
    QCOMPARE(read.has_value(), direct);
    // When the engine declined, there is no value to look at, so the optional must not be opened.
    if (direct) {
        QCOMPARE(read->error, QString());
        QCOMPARE(read->values, expected);
    }
}

QTEST_MAIN(TstRecordset)
#include "tst_recordset.moc"
