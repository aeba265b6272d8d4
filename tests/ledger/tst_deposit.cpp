// The counter deposit: the booking rule and the deposit window over it.

#include "common/TestSupport.h"

#include "backoffice/CardPicker.h"
#include "backoffice/frmIntoAccount.h"
#include "data/Money.h"
#include "data/SessionState.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/CounterDeposit.h"
#include "ledger/modAccount.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <limits>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOperator = QStringLiteral("柜员甲");

struct LedgerRow {
    QVariant card, amount, action, flag, manager, logInCount, date;
};

QList<LedgerRow> ledgerRows(const QString &card)
{
    QList<LedgerRow> rows;
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "CardID","Momeny","Action","FlagCardID","ManagerID","LogInCount","date")"
                       R"( FROM "tblAccount" WHERE "CardID" = ? ORDER BY rowid)"),
        {card});
    while (q.next())
        rows.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6)});
    return rows;
}

} // namespace

class tst_deposit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void depositOnTopOfBalance();
    void zeroIsBooked();
    void negativeIsRefusedButBalanceShown();
    void cardMatchedExactlyAsTyped_data();
    void cardMatchedExactlyAsTyped();
    void amountNotANumberIsRefused_data();
    void amountNotANumberIsRefused();
    void balanceOverflowIsRefused();

    void windowEmptyCardComesFirst();
    void windowCancelDoesNothing();
    void windowBooksAndShowsBalance();
    void windowUnknownCardKeepsLabel();
    void windowBadAmountPostsNothing();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void tst_deposit::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"), QStringLiteral("张三"));
    OperatorName = kOperator;
    OperatorLevel = QStringLiteral("3");   // every level may book deposits
}

void tst_deposit::cleanup()
{
    m_folder.reset();
}

void tst_deposit::depositOnTopOfBalance()
{
    AddLedgerRow(kCard, Money::fromYuan(50), 0);
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("100"), kOperator);
    QCOMPARE(outcome.message, QStringLiteral("交易成功!"));
    QVERIFY(outcome.posted);
    QVERIFY(outcome.refreshBalance);
    QCOMPARE(outcome.balanceText, QStringLiteral("150"));
    QCOMPARE(GetBalance(kCard), Money::fromYuan(150));

    const QList<LedgerRow> rows = ledgerRows(kCard);
    QCOMPARE(rows.size(), 2);
    const LedgerRow &row = rows.last();
    QCOMPARE(row.card.toString(), kCard);
    QCOMPARE(row.amount.toLongLong(), Money::fromYuan(100).units());
    QCOMPARE(row.action.toString(), QStringLiteral("存入"));
    QCOMPARE(row.manager.toString(), kOperator);
    QVERIFY(row.flag.isNull() || row.flag.toString().isEmpty());
    QVERIFY(row.logInCount.isNull() || row.logInCount.toLongLong() == 0);
    QVERIFY(!row.date.toString().isEmpty());
}

void tst_deposit::zeroIsBooked()
{
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("0"), kOperator);
    QCOMPARE(outcome.message, QStringLiteral("交易成功!"));
    QCOMPARE(outcome.balanceText, QStringLiteral("0"));
    const QList<LedgerRow> rows = ledgerRows(kCard);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().amount.toLongLong(), 0);
}

void tst_deposit::negativeIsRefusedButBalanceShown()
{
    AddLedgerRow(kCard, Money::fromUnits(125000), 0);   // 12.5
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("-20"), kOperator);
    QCOMPARE(outcome.message, QStringLiteral("操作失败!"));
    QVERIFY(!outcome.posted);
    QVERIFY(outcome.refreshBalance);
    QCOMPARE(outcome.balanceText, QStringLiteral("12.5"));
    QCOMPARE(ledgerRows(kCard).size(), 1);
}

void tst_deposit::cardMatchedExactlyAsTyped_data()
{
    QTest::addColumn<QString>("card");
    QTest::newRow("blank before") << QStringLiteral(" ") + kCard;
    QTest::newRow("blank after") << kCard + QStringLiteral(" ");
    QTest::newRow("one digit short") << kCard.left(14);
    QTest::newRow("apostrophe") << QStringLiteral("6222' OR '1'='1");
    QTest::newRow("empty") << QString();
}

void tst_deposit::cardMatchedExactlyAsTyped()
{
    QFETCH(QString, card);
    const DepositOutcome outcome = BookCounterDeposit(card, QStringLiteral("100"), kOperator);
    QCOMPARE(outcome.message, QStringLiteral("银行卡号不存在"));
    QVERIFY(!outcome.posted);
    QVERIFY(!outcome.refreshBalance);
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

void tst_deposit::amountNotANumberIsRefused_data()
{
    QTest::addColumn<QString>("amount");
    QTest::newRow("empty") << QString();
    QTest::newRow("lone point") << QStringLiteral(".");
    QTest::newRow("two points") << QStringLiteral("1.2.3");
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("five decimals") << QStringLiteral("1.23456");
    QTest::newRow("blank around") << QStringLiteral(" 100");
    QTest::newRow("beyond the money range") << QStringLiteral("99999999999999999999");
}

void tst_deposit::amountNotANumberIsRefused()
{
    QFETCH(QString, amount);
    const DepositOutcome outcome = BookCounterDeposit(kCard, amount, kOperator);
    QCOMPARE(outcome.message, QStringLiteral("请输入正确的存入金额!"));
    QVERIFY(!outcome.posted);
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

void tst_deposit::balanceOverflowIsRefused()
{
    const qint64 nearMax = std::numeric_limits<qint64>::max() - 5;
    AddLedgerRow(kCard, Money::fromUnits(nearMax), 0);
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("1"), kOperator);
    QCOMPARE(outcome.message, QString::fromUtf8(kDepositTooLarge));
    QVERIFY(!outcome.posted);
    QCOMPARE(ledgerRows(kCard).size(), 1);
    QCOMPARE(GetBalance(kCard), Money::fromUnits(nearMax));
    // A small amount that still fits is booked.
    QCOMPARE(BookCounterDeposit(kCard, QStringLiteral("0.0005"), kOperator).message, QStringLiteral("交易成功!"));
    QCOMPARE(GetBalance(kCard), Money::fromUnits(nearMax + 5));
}

void tst_deposit::windowEmptyCardComesFirst()
{
    MessageRecorder messages;
    frmIntoAccount window;
    window.show();
    window.findChild<UsrText *>(QStringLiteral("text2"))->setText(QStringLiteral("100"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("必填项,不允许为空!")});
    QTRY_COMPARE(QApplication::focusWidget(), window.findChild<QLineEdit *>(QStringLiteral("Text1")));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

void tst_deposit::windowCancelDoesNothing()
{
    MessageRecorder messages;
    messages.script({kAnswerCancel});
    frmIntoAccount window;
    window.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(kCard);
    window.findChild<UsrText *>(QStringLiteral("text2"))->setText(QStringLiteral("100"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.messages().first().text, QStringLiteral("您确认这次") + kCard + QStringLiteral("对应的交易吗?"));
    QCOMPARE(messages.messages().first().style, 33);
    QCOMPARE(messages.messages().first().title, GetAppTitle());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblCur"))->text(), QString());
}

void tst_deposit::windowBooksAndShowsBalance()
{
    AddLedgerRow(kCard, Money::fromYuan(50), 0);
    MessageRecorder messages;
    frmIntoAccount window;
    auto *card = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    QTest::keyClicks(card, kCard);
    QTest::keyClicks(window.findChild<UsrText *>(QStringLiteral("text2"))->lineEdit(), QStringLiteral("100"));
    auto *book = window.findChild<SkinButton *>(QStringLiteral("交易"));
    ClickCentre(book);
    QCOMPARE(messages.texts(), (QStringList{QStringLiteral("您确认这次") + kCard + QStringLiteral("对应的交易吗?"),
                                            QStringLiteral("交易成功!")}));
    QCOMPARE(messages.messages().last().style, 64);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblCur"))->text(), QStringLiteral("150"));
    // The boxes are kept: the same deposit can be booked again.
    ClickCentre(book);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblCur"))->text(), QStringLiteral("250"));
    QCOMPARE(card->text(), kCard);
    QCOMPARE(ledgerRows(kCard).size(), 3);
}

void tst_deposit::windowUnknownCardKeepsLabel()
{
    AddLedgerRow(kCard, Money::fromYuan(50), 0);
    MessageRecorder messages;
    frmIntoAccount window;
    auto *card = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *amount = window.findChild<UsrText *>(QStringLiteral("text2"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("lblCur"));
    card->setText(kCard);
    amount->setText(QStringLiteral("-1"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.lastText(), QStringLiteral("操作失败!"));
    QCOMPARE(label->text(), QStringLiteral("50"));

    card->setText(kCard + QStringLiteral(" "));
    amount->setText(QStringLiteral("100"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.lastText(), QStringLiteral("银行卡号不存在"));
    QCOMPARE(label->text(), QStringLiteral("50"));
    QCOMPARE(ledgerRows(kCard).size(), 1);
}

void tst_deposit::windowBadAmountPostsNothing()
{
    MessageRecorder messages;
    frmIntoAccount window;
    window.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(kCard);
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    // The amount box is not required: the confirmation comes, then the refusal.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.lastText(), QStringLiteral("请输入正确的存入金额!"));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

QTEST_MAIN(tst_deposit)
#include "tst_deposit.moc"
