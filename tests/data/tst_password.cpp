#include "data/keys/Password.h"

#include <QTest>

class tst_Password final : public QObject
{
    Q_OBJECT

private slots:
    void hashIsArgon2idAndSalted();
    void verify_data();
    void verify();
    void storedValueThatIsNoHash_data();
    void storedValueThatIsNoHash();
    void costParameters();
    void verifiesWithTheCostsStoredInTheHash_data();
    void verifiesWithTheCostsStoredInTheHash();
    void hashForm_data();
    void hashForm();
};

void tst_Password::hashIsArgon2idAndSalted()
{
    const QString first = HashPassword(QStringLiteral("123456"));
    // The same password is hashed twice, so any difference between the two texts can only come
    // from the salt.
    const QString second = HashPassword(QStringLiteral("123456"));
    QVERIFY2(first.startsWith(QLatin1String("$argon2id$")), qPrintable(first));
    QVERIFY(!first.contains(QLatin1String("123456")));
    QVERIFY(first != second);  // fresh salt each time
    QVERIFY(VerifyPassword(first, QStringLiteral("123456")));
    QVERIFY(VerifyPassword(second, QStringLiteral("123456")));
}

void tst_Password::verify_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("attempt");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same") << "Secret1" << "Secret1" << true;
    QTest::newRow("other case") << "Secret1" << "secret1" << false;
    QTest::newRow("upper case") << "Secret1" << "SECRET1" << false;
    QTest::newRow("trailing blank") << "Secret1" << "Secret1 " << false;
    QTest::newRow("prefix") << "Secret1" << "Secret" << false;
    QTest::newRow("empty attempt") << "Secret1" << "" << false;
    // Non-ASCII text has to be encoded the same way for hashing and for verifying.
    QTest::newRow("chinese") << QStringLiteral("密码ab") << QStringLiteral("密码ab") << true;
    QTest::newRow("chinese differs") << QStringLiteral("密码ab") << QStringLiteral("密码aB") << false;
    QTest::newRow("six digits") << "012345" << "012345" << true;
    // Passwords are text, not numbers, so a leading zero counts.
    QTest::newRow("leading zero lost") << "012345" << "12345" << false;
}

void tst_Password::verify()
{
    QFETCH(QString, password);
    QFETCH(QString, attempt);
    QFETCH(bool, matches);
    QCOMPARE(VerifyPassword(HashPassword(password), attempt), matches);
}

// VerifyPassword never compares clear text, even when both sides are equal. Accepting passwords
// still in the clear is left to the functions that also convert them.
void tst_Password::storedValueThatIsNoHash_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("attempt");

    QTest::newRow("clear text equal") << "123456" << "123456";
    QTest::newRow("empty stored, empty attempt") << "" << "";
    QTest::newRow("prefix only") << "$argon2" << "$argon2";
    // Starts like a real hash but can't be decoded; this has to end as a plain mismatch.
    QTest::newRow("damaged hash") << "$argon2id$v=19$m=19456,t=2,p=1$garbage" << "x";
    // 310 characters in all, to see that an oversized value is refused as well.
    QTest::newRow("overlong") << QStringLiteral("$argon2id$") + QString(300, QLatin1Char('a')) << "a";
}

void tst_Password::storedValueThatIsNoHash()
{
    QFETCH(QString, stored);
    QFETCH(QString, attempt);
    QVERIFY(!VerifyPassword(stored, attempt));
}

void tst_Password::costParameters()
{
    // The login's time budget was measured with these costs (bench_terminal,
    // "one password hash check"): higher ones need a new measurement there.
    // Lower ones would make a stolen table cheaper to guess; 19 MiB, two
    // passes and one lane are the least that argon2id is recommended with.
    const QStringList fields = HashPassword(QStringLiteral("654321")).split(QLatin1Char('$'));
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.at(1), QStringLiteral("argon2id"));
    QCOMPARE(fields.at(2), QStringLiteral("v=19"));
    QCOMPARE(fields.at(3), QStringLiteral("m=19456,t=2,p=1"));
    // The salt and the hash in unpadded base64: 16 and 32 bytes.
    const auto decodedSize = [](const QString &field) {
        const auto decoded = QByteArray::fromBase64Encoding(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? decoded.decoded.size() : -1;
    };
    QCOMPARE(decodedSize(fields.at(4)), 16);
    QCOMPARE(decodedSize(fields.at(5)), 32);
}

void tst_Password::verifiesWithTheCostsStoredInTheHash_data()
{
    QTest::addColumn<QString>("attempt");
    QTest::addColumn<bool>("matches");
    QTest::newRow("right") << "123456" << true;
    QTest::newRow("wrong") << "123457" << false;
}

void tst_Password::verifiesWithTheCostsStoredInTheHash()
{
    // A hash stored under other costs (8 MiB, three passes; made by libsodium's
    // crypto_pwhash_str for "123456") still verifies: the costs can change
    // without locking out the passwords stored before.
    QFETCH(QString, attempt);
    QFETCH(bool, matches);
    const QString stored = QStringLiteral(
        "$argon2id$v=19$m=8192,t=3,p=1$a2Jmetxgpx7HTe3jrFanBA$uF9cw78MpuZVlHnMEVOezkxqUFTGZRAQ5Rv42qo7ZU8");
    QCOMPARE(VerifyPassword(stored, attempt), matches);
}

// The form alone decides, so the damaged hash counts as a hash here although VerifyPassword
// refuses it. Otherwise it would be taken for clear text and could be hashed a second time.
void tst_Password::hashForm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("isHash");
    QTest::newRow("fresh hash") << HashPassword(QStringLiteral("123456")) << true;
    QTest::newRow("damaged hash") << "$argon2id$v=19$m=19456,t=2,p=1$garbage" << true;
    QTest::newRow("argon2i") << "$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA" << true;
    QTest::newRow("clear text") << "123456" << false;
    // A dollar sign at the start isn't enough, since a clear text password may begin with one.
    QTest::newRow("clear text with dollar") << "$abc12" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Password::hashForm()
{
    QFETCH(QString, stored);
    QFETCH(bool, isHash);
    QCOMPARE(IsPasswordHash(stored), isHash);
}

QTEST_MAIN(tst_Password)
#include "tst_password.moc"
