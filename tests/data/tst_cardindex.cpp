// The card picker's page query (DatabaseEngine::memberCardPage) against the
// plain LIKE query it stands for: the same members, in the same order, page by
// page, for texts short and long, wildcards and quotes literal, letter case
// ignored as LIKE ignores it; the substring index follows every write to
// tblMember, also one made by plain SQL, and an older database gets it filled
// when it is opened.

#include "common/TestSupport.h"

#include "data/engines/DatabaseEngine.h"
#include "data/engines/SqliteEngine.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"

#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

const QStringList kCards{
    QStringLiteral("622212000000001"),
    QStringLiteral("120000000000002"),
    QStringLiteral("ABC-xyz"),
    QStringLiteral("abc%d_e"),
    QStringLiteral("50\\0"),
    QStringLiteral("a\"b"),
    QStringLiteral("卡号一二三"),
    QStringLiteral("Ünïcode"),
    QString::fromUtf8("\xF0\x9D\x9F\x98\xF0\x9D\x9F\x99\xF0\x9D\x9F\x9A"
                      "3"),   // three characters beyond the first plane, then "3"
    QStringLiteral("x"),
    QStringLiteral("xy"),
    QString(),                 // a member without a card number
    QStringLiteral(""),
    QStringLiteral("  12 "),
    QStringLiteral("000000000000000"),
};

void addMember(const QString &card)
{
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                       {card.isNull() ? QVariant() : QVariant(card), QStringLiteral("会员")});
}

// IDs of the members whose card number contains `text`, the plain way.
QList<qint64> plainIDs(const QString &text)
{
    QList<qint64> ids;
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT "ID" FROM "tblMember" WHERE %1 ORDER BY "ID")")
                                         .arg(Sql::ContainsCondition(CurrentDb().engine(), QStringLiteral("卡号"))),
                                     {Sql::ContainsPattern(text)});
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

// The same through the page query, `pageSize` rows a page, with the card
// numbers it gives checked against the stored ones.
QList<qint64> pagedIDs(const QString &text, int pageSize)
{
    const SqlCondition page = CurrentDb().engine().memberCardPage(text);
    QList<qint64> ids;
    qint64 after = 0;
    for (int round = 0; round < 1000; ++round) {
        QVariantList values = page.values;
        values << after << pageSize;
        const RecordsetPtr rows = CurrentDb().OpenRecordset(page.sql, values);
        const int count = rows->RecordCount();
        for (int row = 0; row < count; ++row) {
            const qint64 id = rows->valueAt(row, rows->fieldIndex(QStringLiteral("ID"))).toLongLong();
            const QVariant card = rows->valueAt(row, rows->fieldIndex(QStringLiteral("卡号")));
            const std::optional<QVariant> stored =
                CurrentDb().FirstValue(QStringLiteral(R"(SELECT "卡号" FROM "tblMember" WHERE "ID" = ?)"), {id});
            if (!stored || stored->toString() != card.toString())
                qWarning("page row %lld has card %s", id, qPrintable(card.toString()));
            ids.append(id);
            after = id;
        }
        rows->Close();
        if (count < pageSize)
            return ids;
    }
    return ids;
}

QStringList texts()
{
    return {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("2000"),
            QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("Bc"), QStringLiteral("c-X"),
            QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("d_e"), QStringLiteral("c%d"),
            QStringLiteral("\""), QStringLiteral("a\"b"), QStringLiteral("\\"), QStringLiteral("\\0"),
            QStringLiteral("一二"), QStringLiteral("卡"), QStringLiteral("号一二三"), QStringLiteral("ü"),
            QStringLiteral("Ü"), QStringLiteral("ÜNÏ"), QString::fromUtf8("\xF0\x9D\x9F\x99"),
            QString::fromUtf8("\xF0\x9D\x9F\x99\xF0\x9D\x9F\x9A" "3"), QStringLiteral(" 1"), QStringLiteral("12 "),
            QStringLiteral("x"), QStringLiteral("XY"), QStringLiteral("xyz"), QStringLiteral("0000000000"),
            QStringLiteral("zzz"), QStringLiteral("*"), QStringLiteral("a OR b"), QStringLiteral("NEAR(")};
}

} // namespace

class tst_cardindex final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // These read the members that initTestCase writes, in one database.
    void pageListsWhatLikeFinds_data();
    void pageListsWhatLikeFinds();
    void everyMemberForEmptyText();
    // These write, each in a database of its own.
    void indexFollowsPlainWrites();
    void olderDatabaseGetsIndexWhenOpened();
    void matchTextOfTheEmbeddedIndex_data();
    void matchTextOfTheEmbeddedIndex();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

namespace {
std::unique_ptr<ProgramFolder> newDatabaseWithMembers()
{
    auto folder = std::make_unique<ProgramFolder>();
    folder->createDatabase();
    WriteTransaction transaction;
    for (const QString &card : kCards)
        addMember(card);
    transaction.commit();
    return folder;
}
} // namespace

void tst_cardindex::initTestCase()
{
    m_folder = newDatabaseWithMembers();
}

void tst_cardindex::cleanupTestCase()
{
    m_folder.reset();
}

void tst_cardindex::pageListsWhatLikeFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageSize");
    for (const QString &text : texts()) {
        QTest::newRow(qPrintable(QStringLiteral("%1 / 256").arg(text))) << text << 256;
        QTest::newRow(qPrintable(QStringLiteral("%1 / 1").arg(text))) << text << 1;
    }
}

void tst_cardindex::pageListsWhatLikeFinds()
{
    QFETCH(QString, text);
    QFETCH(int, pageSize);
    QCOMPARE(pagedIDs(text, pageSize), plainIDs(text));
}

void tst_cardindex::everyMemberForEmptyText()
{
    QList<qint64> all;
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT "ID" FROM "tblMember" ORDER BY "ID")"));
    while (q.next())
        all.append(q.value(0).toLongLong());
    QCOMPARE(all.size(), kCards.size());
    QCOMPARE(pagedIDs(QString(), 4), all);
}

void tst_cardindex::indexFollowsPlainWrites()
{
    m_folder.reset();
    m_folder = newDatabaseWithMembers();
    const auto same = [](const QString &text) {
        const QList<qint64> plain = plainIDs(text);
        const QList<qint64> paged = pagedIDs(text, 2);
        if (plain != paged)
            qWarning("text %s: plain %d rows, page query %d", qPrintable(text), int(plain.size()), int(paged.size()));
        return plain == paged;
    };
    addMember(QStringLiteral("987654321"));
    QVERIFY(same(QStringLiteral("8765")));
    QCOMPARE(plainIDs(QStringLiteral("8765")).size(), 1);
    // A new card number: found by the new text, no longer by the old one.
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "卡号" = ? WHERE "卡号" = ?)"),
                       {QStringLiteral("55QQ55"), QStringLiteral("987654321")});
    for (const QString &text : {QStringLiteral("8765"), QStringLiteral("qq"), QStringLiteral("5Q"), QStringLiteral("q")})
        QVERIFY2(same(text), qPrintable(text));
    QCOMPARE(plainIDs(QStringLiteral("qq")).size(), 1);
    // Another column changes: the card stays found.
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "名字" = ? WHERE "卡号" = ?)"),
                       {QStringLiteral("改名"), QStringLiteral("55QQ55")});
    QVERIFY(same(QStringLiteral("qq5")));
    // A card number taken away, and one given to a member who had none.
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "卡号" = NULL WHERE "卡号" = ?)"), {QStringLiteral("ABC-xyz")});
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "卡号" = ? WHERE "ID" = (SELECT min("ID") FROM "tblMember" WHERE "卡号" IS NULL))"),
                       {QStringLiteral("qq-late")});
    for (const QString &text : {QStringLiteral("xyz"), QStringLiteral("QQ"), QStringLiteral("-"), QStringLiteral("late")})
        QVERIFY2(same(text), qPrintable(text));
    // Deleted members are gone from the index.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "卡号" LIKE '%q%')"));
    for (const QString &text : {QStringLiteral("qq"), QStringLiteral("q"), QStringLiteral("55")})
        QVERIFY2(same(text), qPrintable(text));
    QCOMPARE(plainIDs(QStringLiteral("q")).size(), 0);
    // A member row that changes its ID keeps its card number findable.
    CurrentDb().ExeSql(QStringLiteral(R"(UPDATE "tblMember" SET "ID" = 5000 WHERE "卡号" = ?)"), {QStringLiteral("x")});
    QVERIFY(same(QStringLiteral("x")));
    QVERIFY(plainIDs(QStringLiteral("x")).contains(5000));
    QVERIFY(CurrentDb().engine().integrityProblems(CurrentDb().connection()).isEmpty());
}

void tst_cardindex::olderDatabaseGetsIndexWhenOpened()
{
    m_folder.reset();
    m_folder = newDatabaseWithMembers();
    // The database as version 2 left it: no substring index; members added
    // since are not in any index.
    MakeOlderDatabase(2);
    addMember(QStringLiteral("4444777"));
    CloseDatabase();

    QVERIFY(CurrentDb().isOpen());
    const QString indexCount = OnServer()
        ? QStringLiteral(R"(SELECT count(*) FROM pg_indexes WHERE indexname = 'ixMemberCardTrigram')")
        : QStringLiteral(R"(SELECT count(*) FROM sqlite_master WHERE name = 'CorvanMemberCardIndex')");
    QCOMPARE(CurrentDb().FirstValue(indexCount)->toInt(), 1);
    const QString version = OnServer() ? QStringLiteral(R"(SELECT max("version") FROM "CorvanSchema")")
                                       : QStringLiteral("PRAGMA user_version");
    QCOMPARE(CurrentDb().FirstValue(version)->toInt(), DatabaseEngine::kSchemaVersion);
    for (const QString &text : texts() + QStringList{QStringLiteral("4777"), QStringLiteral("44")})
        QCOMPARE(pagedIDs(text, 3), plainIDs(text));
    QCOMPARE(plainIDs(QStringLiteral("4777")).size(), 1);
    // And it follows the writes from now on.
    addMember(QStringLiteral("4777-2"));
    QCOMPARE(pagedIDs(QStringLiteral("4777"), 3), plainIDs(QStringLiteral("4777")));
    QCOMPARE(plainIDs(QStringLiteral("4777")).size(), 2);
}

void tst_cardindex::matchTextOfTheEmbeddedIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("match");
    const QString pad1 = QString(QChar(1));
    const QString pad2 = pad1 + pad1;
    QTest::newRow("one") << "7" << QStringLiteral("\"7") + pad2 + QLatin1Char('"');
    QTest::newRow("two") << "ab" << QStringLiteral("\"ab") + pad1 + QLatin1Char('"');
    QTest::newRow("three") << "abc" << "\"abc\"";
    QTest::newRow("each trigram once") << "00000" << "\"000\"";
    QTest::newRow("all trigrams") << "12345" << "\"123\" \"234\" \"345\"";
    QTest::newRow("quote doubled") << "a\"b" << "\"a\"\"b\"";
    QTest::newRow("characters, not code units") << QString::fromUtf8("\xF0\x9D\x9F\x99\xF0\x9D\x9F\x9A")
                                                << QString::fromUtf8("\"\xF0\x9D\x9F\x99\xF0\x9D\x9F\x9A") + pad1
                                                       + QLatin1Char('"');
    QTest::newRow("broken text takes the plain query") << QString(QChar(0xD800)) + QStringLiteral("12") << QString();
}

void tst_cardindex::matchTextOfTheEmbeddedIndex()
{
    QFETCH(QString, text);
    QFETCH(QString, match);
    QCOMPARE(SqliteDatabaseEngine::CardIndexMatch(text), match);
}

QTEST_MAIN(tst_cardindex)
#include "tst_cardindex.moc"
