// The engine-specific query pieces, checked against real rows.

#include "common/TestSupport.h"
#include "data/engines/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

// Runs the query pieces against a fresh database and compares the rows they select with lists or
// counts worked out in C++. The two helpers put a condition into a full SELECT and bind its values
// separately, so a condition and its values have to be passed together and in the same order.
// Quoting and pattern building are also checked as plain text, which tells a wrong string from a
// wrong match. Each test, and each data row, starts with an empty set of its own rows.
QStringList namesWhere(const QString &condition, const QVariantList &values)
{
    QStringList names;
    // The condition becomes part of the SQL text while the values are bound. Ordering by "ID"
    // returns names in the order they were inserted, so lists can be compared directly.
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "名字" FROM "tblMember" WHERE %1 ORDER BY "ID")").arg(condition), values);
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

// Counts ledger rows meeting a condition; the values may be omitted for conditions without
// placeholders.
int ledgerRowsWhere(const QString &condition, const QVariantList &values = {})
{
    return ResultText(QueryFirstValue(QStringLiteral(R"(SELECT count(*) FROM "tblAccount" WHERE )") + condition, values))
        .toInt();
}

} // namespace

class TstSqlDialect final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void identifiersAreQuoted();
    void containsPattern_data();
    void containsPattern();
    void containsMatchesLiterally_data();
    void containsMatchesLiterally();
    void calendarConditions();
    void currentTimestamp();

private:
    // Owns the folder that holds the current test's database; replaced for each test and data row.
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstSqlDialect::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstSqlDialect::cleanup()
{
    // cleanup also runs after a failed test, so the next one does not inherit its rows.
    m_folder.reset();
}

void TstSqlDialect::identifiersAreQuoted()
{
    // A column name that is also an SQL word must be quoted, or engines may read it differently.
    QCOMPARE(Sql::Id(QStringLiteral("date")), QStringLiteral("\"date\""));
    QCOMPARE(Sql::Id(QStringLiteral("卡号")), QStringLiteral("\"卡号\""));
    // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
    // early.
    QCOMPARE(Sql::Id(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

void TstSqlDialect::containsPattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    // Two wildcards with nothing between them match every text, so an empty search box filters
    // nothing out.
    QTest::newRow("empty") << QString() << QStringLiteral("%%");
    QTest::newRow("digits") << QStringLiteral("0123") << QStringLiteral("%0123%");
    // The typed percent sign gets a backslash, giving %50\%%: the first and last signs are
    // wildcards, the middle one is literal.
    QTest::newRow("percent") << QStringLiteral("50%") << QStringLiteral("%50\\%%");
    QTest::newRow("underscore") << QStringLiteral("a_b") << QStringLiteral("%a\\_b%");
    // The escape character has to be escaped as well: c\d becomes %c\\d% once the C++ escapes are
    // read.
    QTest::newRow("backslash") << QStringLiteral("c\\d") << QStringLiteral("%c\\\\d%");
}

void TstSqlDialect::containsPattern()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QCOMPARE(Sql::ContainsPattern(text), pattern);
}

void TstSqlDialect::containsMatchesLiterally_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("anywhere") << QStringLiteral("off") << QStringList{QStringLiteral("50%off"), QStringLiteral("50 off")};
    // Unescaped, the pattern would be %50%% and would find "50 off" too.
    QTest::newRow("% is a character") << QStringLiteral("50%") << QStringList{QStringLiteral("50%off")};
    // Unescaped, the underscore would stand for any one character and "axb" would match as well.
    QTest::newRow("_ is a character") << QStringLiteral("a_b") << QStringList{QStringLiteral("a_b")};
    QTest::newRow("backslash") << QStringLiteral("\\") << QStringList{QStringLiteral("back\\slash")};
    QTest::newRow("quote") << QStringLiteral("'") << QStringList{QStringLiteral("O'Neil")};
    QTest::newRow("nothing typed") << QString()
                                   << QStringList{QStringLiteral("50%off"), QStringLiteral("50 off"), QStringLiteral("a_b"),
                                                  QStringLiteral("axb"), QStringLiteral("back\\slash"),
                                                  QStringLiteral("O'Neil")};
    QTest::newRow("no match") << QStringLiteral("zz") << QStringList{};
}

void TstSqlDialect::containsMatchesLiterally()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    for (const char *name : {"50%off", "50 off", "a_b", "axb", "back\\slash", "O'Neil"})
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("名字") VALUES (?))"), {QString::fromUtf8(name)});
    QCOMPARE(namesWhere(Sql::ContainsCondition(CurrentDb().engine(), QStringLiteral("名字")), {Sql::ContainsPattern(typed)}), found);
}

void TstSqlDialect::calendarConditions()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const QDate firstOfMonth(today.year(), today.month(), 1);
    const int otherMonth = today.month() % 12 + 1;   // another month of this year
    const QList<QDateTime> dates{
        now,
        QDateTime(today, QTime(0, 0, 0)),
        QDateTime(today.addDays(-1), QTime(23, 59, 59)),
        QDateTime(firstOfMonth, QTime(0, 0, 0)),
        QDateTime(firstOfMonth.addDays(-1), QTime(23, 59, 59)),
        QDateTime(today.addYears(-1), QTime(12, 0, 0)),
        QDateTime(QDate(today.year(), otherMonth, 15), QTime(8, 0, 0)),
        QDateTime(QDate(today.year() + 1, today.month(), 1), QTime(8, 0, 0)),
    };
    for (const QDateTime &d : dates)
        AddLedgerRow(QStringLiteral("c"), Money::fromYuan(1), 0, {}, {}, 0, d.toString(kStoredDateFormat));

    int sameDay = 0, sameMonth = 0, inOtherMonth = 0;
    for (const QDateTime &d : dates) {
        sameDay += d.date() == today;
        sameMonth += d.date().year() == today.year() && d.date().month() == today.month();
        inOtherMonth += d.date().year() == today.year() && d.date().month() == otherMonth;
    }
    QCOMPARE(ledgerRowsWhere(Sql::SameDayAsNow(CurrentDb().engine(), QStringLiteral("date"))), sameDay);
    QCOMPARE(ledgerRowsWhere(Sql::SameMonthAsNow(CurrentDb().engine(), QStringLiteral("date"))), sameMonth);
    const auto inMonth = [](int month) {
        const SqlCondition condition = Sql::InMonthOfThisYear(CurrentDb().engine(), QStringLiteral("date"), month);
        return ledgerRowsWhere(condition.sql, condition.values);
    };
    QCOMPARE(inMonth(today.month()), sameMonth);
    QCOMPARE(inMonth(otherMonth), inOtherMonth);
    QVERIFY(sameDay >= 2);
    QVERIFY(inOtherMonth >= 1);
}

void TstSqlDialect::currentTimestamp()
{
    // The query's text has whole seconds: at 10:00:00.700 it may say 10:00:00, which would lie
    // before an exact start time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString text = ResultText(QueryFirstValue(CurrentDb().engine().currentTimestampQuery()));
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")).match(text).hasMatch());
    const QDateTime parsed = QDateTime::fromString(text, kStoredDateFormat);
    // The window is in local time, so a timestamp in UTC fails wherever the local offset is not
    // zero.
    QVERIFY(parsed >= before && parsed <= QDateTime::currentDateTime());
}

QTEST_MAIN(TstSqlDialect)
#include "tst_sqldialect.moc"
