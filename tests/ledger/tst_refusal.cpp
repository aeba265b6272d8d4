// The texts of the rules' refusals, made from their codes in one place: every
// code against the exact text the customer or the operator reads.

#include "ledger/CardSession.h"
#include "ledger/Refusal.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(RefusalCode)
Q_DECLARE_METATYPE(RefusalValues)

class tst_Refusal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void everyCodeHasItsOwnText();
    void noneIsNoRefusal();
    void operationDone_data();
    void operationDone();
    void menuStartForgetsTheWithdrawnOnly();
};

void tst_Refusal::text_data()
{
    QTest::addColumn<RefusalCode>("code");
    QTest::addColumn<RefusalValues>("values");
    QTest::addColumn<QString>("expected");

    const RefusalValues none;
    QTest::newRow("withdraw: not a number") << RefusalCode::WithdrawNotANumber << none << "请输入正确的金额!";
    QTest::newRow("withdraw: negative") << RefusalCode::WithdrawNegative << none << "取款金额不能为负数!";
    QTest::newRow("withdraw: balance") << RefusalCode::WithdrawOverBalance << none << "您卡上没有这么多的钱!";
    QTest::newRow("withdraw: multiple") << RefusalCode::WithdrawNotMultiple << none << "您提取地金额必须为50地倍数!";
    QTest::newRow("withdraw: session limit")
        << RefusalCode::WithdrawSessionLimit << none << "您本次登录提取的金额已经超过了1000元,此次操作中止!";
    QTest::newRow("withdraw: day limit")
        << RefusalCode::WithdrawDayLimit << RefusalValues{Money::fromUnits(46005000), 0}
        << "每日取钱的最大数目只能为5000元!您今天已经取出4600.5元钱,于您现在要取出的钱数总额超出规定范围,无法完成该动作!";
    QTest::newRow("withdraw: day limit, nothing out yet")
        << RefusalCode::WithdrawDayLimit << none
        << "每日取钱的最大数目只能为5000元!您今天已经取出0元钱,于您现在要取出的钱数总额超出规定范围,无法完成该动作!";
    QTest::newRow("transfer: own card") << RefusalCode::TransferOwnCard << none << "不可以针对自己做此操作!";
    QTest::newRow("transfer: unknown card") << RefusalCode::TransferUnknownCard << none << "您输入的卡号有误!";
    QTest::newRow("transfer: not a number") << RefusalCode::TransferNotANumber << none << "请输入正确的转账金额!";
    QTest::newRow("transfer: negative") << RefusalCode::TransferNegative << none << "转账金额不能为负数!";
    QTest::newRow("transfer: balance") << RefusalCode::TransferOverBalance << none << "您卡上没有这么多的钱!";
    QTest::newRow("transfer: too large")
        << RefusalCode::TransferTooLarge << none << "转账金额过大,对方卡上余额将超出可记账的范围,无法转账!";
    QTest::newRow("deposit: unknown card") << RefusalCode::DepositCardUnknown << none << "银行卡号不存在";
    QTest::newRow("deposit: not a number") << RefusalCode::DepositAmountInvalid << none << "请输入正确的存入金额!";
    QTest::newRow("deposit: negative") << RefusalCode::DepositNegative << none << "操作失败!";
    QTest::newRow("deposit: too large")
        << RefusalCode::DepositTooLarge << none << "存入金额过大,卡上余额将超出可记账的范围,无法存入!";
    QTest::newRow("pin: length") << RefusalCode::PinWrongLength << none << "密码长度必须为6位,请重试!!";
    QTest::newRow("pin: mismatch") << RefusalCode::PinMismatch << none << "密码二次输入有误,请重试!!";
    QTest::newRow("month: missing") << RefusalCode::MonthMissing << none << "请指定月份";
    QTest::newRow("month: invalid") << RefusalCode::MonthInvalid << none << "请输入合法月份";
    QTest::newRow("login: failed, 3 left")
        << RefusalCode::LoginFailed << RefusalValues{Money(), 3} << "卡号或密码错误,请重试!! 您还有3次机会!";
    QTest::newRow("login: failed, 1 left")
        << RefusalCode::LoginFailed << RefusalValues{Money(), 1} << "卡号或密码错误,请重试!! 您还有1次机会!";
    QTest::newRow("login: too many") << RefusalCode::LoginTooManyAttempts << none << "错误达到最大限度 :(";
}

void tst_Refusal::text()
{
    QFETCH(RefusalCode, code);
    QFETCH(RefusalValues, values);
    QFETCH(QString, expected);
    QCOMPARE(RefusalText(code, values), expected);
    // The focus is no part of the text.
    QCOMPARE(RefusalText(Refuse(code, RefusalFocus::Amount, values)), expected);
}

void tst_Refusal::everyCodeHasItsOwnText()
{
    // Codes that read the same on purpose: the balance refusal of both panels.
    QSet<QString> seen;
    int codes = 0;
    for (int c = int(RefusalCode::None) + 1; c <= int(RefusalCode::LoginTooManyAttempts); ++c) {
        const auto code = RefusalCode(c);
        const QString text = RefusalText(code, RefusalValues{Money::fromYuan(1), 2});
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(c)));
        if (code != RefusalCode::TransferOverBalance)
            QVERIFY2(!seen.contains(text), qPrintable(text));
        seen.insert(text);
        ++codes;
    }
    QCOMPARE(codes, 22);
    QCOMPARE(RefusalText(RefusalCode::TransferOverBalance), RefusalText(RefusalCode::WithdrawOverBalance));
}

void tst_Refusal::noneIsNoRefusal()
{
    const Refusal none;
    QVERIFY(!none);
    QVERIFY(!none.isRefused());
    QCOMPARE(RefusalText(none), QString());
    QCOMPARE(none.focus, RefusalFocus::Keep);
    const Refusal refused = Refuse(RefusalCode::MonthMissing, RefusalFocus::Month);
    QVERIFY(refused);
    QCOMPARE(refused.focus, RefusalFocus::Month);
}

void tst_Refusal::operationDone_data()
{
    QTest::addColumn<Money>("balance");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << Money::fromYuan(500) << "操作成功! 您卡上有金额500";
    QTest::newRow("fraction") << Money::fromUnits(3795000) << "操作成功! 您卡上有金额379.5";
    QTest::newRow("nothing left") << Money() << "操作成功! 您卡上有金额0";
}

void tst_Refusal::operationDone()
{
    QFETCH(Money, balance);
    QFETCH(QString, expected);
    QCOMPARE(OperationDoneText(balance), expected);
}

void tst_Refusal::menuStartForgetsTheWithdrawnOnly()
{
    const CardSession before{QStringLiteral("622200000000001"), 7, Money::fromYuan(600), true};
    const CardSession after = StartMenu(before);
    QCOMPARE(after.withdrawn, Money());
    QCOMPARE(after.cardID, before.cardID);
    QCOMPARE(after.logInCount, before.logInCount);
    QCOMPARE(after.posted, before.posted);
}

QTEST_MAIN(tst_Refusal)
#include "tst_refusal.moc"
