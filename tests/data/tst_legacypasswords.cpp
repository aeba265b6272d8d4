// Passwords left in the clear by the original program, in a file of its
// layout: compared as the original compared them, replaced by their hash on
// the first match, and all at once by HashPlainTextPasswordsInFile.

#include "common/TestSupport.h"

#include "data/DbError.h"
#include "data/keys/LegacyPasswords.h"
#include "data/keys/Password.h"
#include "data/session/clsCurrentDb.h"

#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

// Card number of the first member in a test; further members take numbers ending in 2 to 5, so
// their rows stay distinct.
const QString kCard = QStringLiteral("622200000000001");

// Reads the column with plain SQL instead of the verify functions, so a test sees what the row
// really holds. No result falls back to a null QVariant, which a test can't tell from a stored
// NULL.
QVariant storedCardPassword(int memberID)
{
    return CurrentDb().FirstValue(QStringLiteral(R"(SELECT "CardPsw" FROM "tblMember" WHERE "ID" = ?)"), {memberID})
        .value_or(QVariant());
}

// Operators are looked up by name, the same key VerifyOperatorPassword takes; members go by their
// ID.
QVariant storedOperatorPassword(const QString &name)
{
    return CurrentDb().FirstValue(QStringLiteral(R"(SELECT "Password" FROM "tblUser" WHERE "UserName" = ?)"), {name})
        .value_or(QVariant());
}

} // namespace

// Each test row starts from a new folder and database, because Qt Test calls init and cleanup
// around every row. A row can therefore rewrite passwords without affecting the next one.
class tst_LegacyPasswords final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cardPasswordInTheClear_data();
    void cardPasswordInTheClear();
    void operatorPasswordInTheClear_data();
    void operatorPasswordInTheClear();
    void emptyOrNullIsNoPassword_data();
    void emptyOrNullIsNoPassword();
    void hashIsVerifiedAndKept();
    void valueChangedSinceItWasRead();
    void wholeFileAtOnce();
    void wholeFileRefusesAMissingFile();

private:
    // Held by pointer so that init can build a new folder and cleanup can destroy it while the
    // test object lives on.
    std::unique_ptr<ProgramFolder> m_folder;
};

void tst_LegacyPasswords::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createOriginalLayoutDatabase();
}

void tst_LegacyPasswords::cleanup()
{
    // Qt Test runs cleanup after a failed check too, so the folder goes away before the next row
    // in either case.
    m_folder.reset();
}

// Card passwords match without regard to letter case, but length and blanks still count: "ABCdef"
// opens "abcDEF", while "abcDEF" with a blank after it does not.
void tst_LegacyPasswords::cardPasswordInTheClear_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    QTest::newRow("as stored") << "abcDEF" << true;
    QTest::newRow("other letter case") << "ABCdef" << true;
    QTest::newRow("one character short") << "abcDE" << false;
    QTest::newRow("trailing blank") << "abcDEF " << false;
    QTest::newRow("empty") << "" << false;
}

void tst_LegacyPasswords::cardPasswordInTheClear()
{
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    const int id = AddMemberStoredAs(kCard, QStringLiteral("abcDEF"));
    // The second member has the same clear text, so an update that searched by password value
    // instead of by ID would show up here.
    const int other = AddMemberStoredAs(QStringLiteral("622200000000002"), QStringLiteral("abcDEF"));

    // The third argument is the value the caller read from the row earlier, the last one is what
    // was typed.
    QCOMPARE(VerifyCardPassword(CurrentDb(), id, QStringLiteral("abcDEF"), typed), matches);
    const QString after = storedCardPassword(id).toString();
    if (matches) {
        // Replaced by the hash of the stored password, from now on exact.
        QVERIFY2(IsPasswordHash(after), qPrintable(after));
        // In the row that types "ABCdef" this shows that the stored spelling was hashed, not the
        // typed one: the new hash accepts "abcDEF". Hashing what was typed would lock out the
        // member's real password.
        QVERIFY(VerifyPassword(after, QStringLiteral("abcDEF")));
        QVERIFY(VerifyCardPassword(CurrentDb(), id, after, QStringLiteral("abcDEF")));
    } else {
        // A refused attempt must leave the clear text as it was; hashing on failure would convert
        // a password nobody has proved.
        QCOMPARE(after, QStringLiteral("abcDEF"));
    }
    // Another member's row is not touched.
    QCOMPARE(storedCardPassword(other).toString(), QStringLiteral("abcDEF"));
}

// Unlike card passwords, operator passwords are compared exactly while still in the clear, so
// "pa55word" fails against "Pa55word".
void tst_LegacyPasswords::operatorPasswordInTheClear_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    QTest::newRow("as stored") << "Pa55word" << true;
    QTest::newRow("other letter case") << "pa55word" << false;
    QTest::newRow("upper case") << "PA55WORD" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_LegacyPasswords::operatorPasswordInTheClear()
{
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    AddOperatorStoredAs(QStringLiteral("chief"), QStringLiteral("Pa55word"), 1);
    // Same password under another name: only the row of the operator being checked may change.
    AddOperatorStoredAs(QStringLiteral("clerk"), QStringLiteral("Pa55word"), 3);

    QCOMPARE(VerifyOperatorPassword(CurrentDb(), QStringLiteral("chief"), QStringLiteral("Pa55word"), typed), matches);
    const QString after = storedOperatorPassword(QStringLiteral("chief")).toString();
    if (matches) {
        QVERIFY2(IsPasswordHash(after), qPrintable(after));
        QVERIFY(VerifyPassword(after, QStringLiteral("Pa55word")));
    } else {
        QCOMPARE(after, QStringLiteral("Pa55word"));
    }
    QCOMPARE(storedOperatorPassword(QStringLiteral("clerk")).toString(), QStringLiteral("Pa55word"));
}

void tst_LegacyPasswords::emptyOrNullIsNoPassword_data()
{
    // The column is a QVariant, since a QString column could not hand a database NULL to the
    // insert.
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("empty") << QVariant(QStringLiteral(""));
    QTest::newRow("null") << QVariant();
}

// In both rows the stored text and the attempt are equal, as toString() makes an empty string of a
// null value. A plain comparison would let them in, so the verify functions have to refuse such a
// stored value before comparing.
void tst_LegacyPasswords::emptyOrNullIsNoPassword()
{
    QFETCH(QVariant, stored);
    const int id = AddMemberStoredAs(kCard, stored);
    AddOperatorStoredAs(QStringLiteral("chief"), stored, 1);
    QVERIFY(!VerifyCardPassword(CurrentDb(), id, stored.toString(), QString()));
    QVERIFY(!VerifyOperatorPassword(CurrentDb(), QStringLiteral("chief"), stored.toString(), QString()));
    // Neither row may be given the hash of an empty password, which would turn "no password" into
    // one that can be matched.
    QCOMPARE(storedCardPassword(id), stored);
    QCOMPARE(storedOperatorPassword(QStringLiteral("chief")), stored);
}

// Covers a row converted earlier. The hash goes in both as the stored value and as the caller's
// copy, so the letter case tolerance for clear text must not apply here.
void tst_LegacyPasswords::hashIsVerifiedAndKept()
{
    const QString hash = HashPassword(QStringLiteral("abcDEF"));
    const int id = AddMemberStoredAs(kCard, hash);
    QVERIFY(VerifyCardPassword(CurrentDb(), id, hash, QStringLiteral("abcDEF")));
    // A hash is exact, whatever the database's text comparison.
    QVERIFY(!VerifyCardPassword(CurrentDb(), id, hash, QStringLiteral("ABCdef")));
    // Not hashed again: the stored value is the same hash.
    QCOMPARE(storedCardPassword(id).toString(), hash);
}

// Here the caller's copy and the row disagree. The row has to decide, both for the answer and for
// what is written back.
void tst_LegacyPasswords::valueChangedSinceItWasRead()
{
    // The caller read the password in the clear; by the time it is checked
    // another program has converted it (or changed it to another one).
    const QString hash = HashPassword(QStringLiteral("111111"));
    const int converted = AddMemberStoredAs(kCard, hash);
    // The copy says clear text but the row already holds a hash. The attempt is checked against
    // that hash, and the row is not overwritten with another one.
    QVERIFY(VerifyCardPassword(CurrentDb(), converted, QStringLiteral("111111"), QStringLiteral("111111")));
    QCOMPARE(storedCardPassword(converted).toString(), hash);

    const int changed = AddMemberStoredAs(QStringLiteral("622200000000002"), QStringLiteral("222222"));
    // The attempt equals the outdated copy, yet the row now holds "222222", so it must fail and
    // change nothing.
    QVERIFY(!VerifyCardPassword(CurrentDb(), changed, QStringLiteral("111111"), QStringLiteral("111111")));
    QCOMPARE(storedCardPassword(changed).toString(), QStringLiteral("222222"));
    // The reverse case: the copy is outdated, but the attempt fits the row, so it passes and the
    // row is converted as on any first match.
    QVERIFY(VerifyCardPassword(CurrentDb(), changed, QStringLiteral("111111"), QStringLiteral("222222")));
    QVERIFY(VerifyPassword(storedCardPassword(changed).toString(), QStringLiteral("222222")));
}

// Mixes every kind of stored value. Of five members two are in the clear, one is empty, one null
// and one hashed; of two operators one is in the clear. The expected counts are therefore 2 and 1.
void tst_LegacyPasswords::wholeFileAtOnce()
{
    const int plainA = AddMemberStoredAs(kCard, QStringLiteral("123456"));
    const int plainB = AddMemberStoredAs(QStringLiteral("622200000000002"), QStringLiteral("abcDEF"));
    const int empty = AddMemberStoredAs(QStringLiteral("622200000000003"), QStringLiteral(""));
    const int null = AddMemberStoredAs(QStringLiteral("622200000000004"), QVariant());
    const QString hash = HashPassword(QStringLiteral("654321"));
    const int hashed = AddMemberStoredAs(QStringLiteral("622200000000005"), hash);
    AddOperatorStoredAs(QStringLiteral("chief"), QStringLiteral("Pa55word"), 1);
    AddOperatorStoredAs(QStringLiteral("clerk"), HashPassword(QStringLiteral("x")), 3);
    // The path has to be taken while the database is open. It is then closed so that the
    // conversion works on a file this test no longer holds.
    const QString path = CurrentDb().path();
    CloseDatabase();

    const HashedPasswordCount first = HashPlainTextPasswordsInFile(path);
    QCOMPARE(first.cardPasswords, 2);
    QCOMPARE(first.operatorPasswords, 1);

    QVERIFY(VerifyPassword(storedCardPassword(plainA).toString(), QStringLiteral("123456")));
    QVERIFY(VerifyPassword(storedCardPassword(plainB).toString(), QStringLiteral("abcDEF")));
    // Empty and null are neither counted nor converted, in line with the single checks, where they
    // are no password at all.
    QCOMPARE(storedCardPassword(empty), QVariant(QStringLiteral("")));
    QVERIFY(storedCardPassword(null).isNull());
    QCOMPARE(storedCardPassword(hashed).toString(), hash);
    QVERIFY(VerifyPassword(storedOperatorPassword(QStringLiteral("chief")).toString(), QStringLiteral("Pa55word")));
    // The checks above opened the database again through CurrentDb(), so it is closed once more
    // before the second run.
    CloseDatabase();

    // Running it twice does no harm: hashes are recognised and skipped, so nothing is left to
    // count.
    const HashedPasswordCount second = HashPlainTextPasswordsInFile(path);
    QCOMPARE(second.cardPasswords, 0);
    QCOMPARE(second.operatorPasswords, 0);
}

void tst_LegacyPasswords::wholeFileRefusesAMissingFile()
{
    const QString missing = m_folder->file(QStringLiteral("missing.mdb"));
    QVERIFY_THROWS_EXCEPTION(DbError, HashPlainTextPasswordsInFile(missing));
    // An open that creates its file on demand would leave an empty database behind a mistyped
    // path, so the absence is checked as well as the exception.
    QVERIFY(!QFile::exists(missing));
}

// The test class is declared in this source file, so the moc output has to be included after it.
QTEST_MAIN(tst_LegacyPasswords)
#include "tst_legacypasswords.moc"
