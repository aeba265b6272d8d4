// The counter deposit window (CounterDepositWindow) over the booking rule: the
// required card box, the operator's confirmation, the message and the balance.

#include "common/GuiSupport.h"

#include "backoffice/CounterDepositWindow.h"
#include "data/Money.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOperator = QStringLiteral("柜员甲");

// Counts the ledger rows of one card. A count query gives a row even when nothing matches, so 0
// means no postings, while -1 means the query itself gave no result and cannot pass for an
// expected count.
qsizetype rowsOf(const QString &card)
{
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT count(*) FROM "tblAccount" WHERE "CardID" = ?)"), {card});
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

class tst_intoaccount final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void emptyCardComesFirst();
    void cancelDoesNothing();
    void booksAndShowsBalance();
    void unknownCardKeepsLabel();
    void badAmountPostsNothing();

private:
    // Owned for one test function at a time: init() fills it and cleanup() releases it.
    std::unique_ptr<ProgramFolder> m_folder;
};

// Qt Test runs this before each test function. The new database holds one member and no ledger
// rows, so the tests can compare absolute balances and row counts without depending on their
// order.
void tst_intoaccount::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"), QStringLiteral("张三"));
    OperatorName = kOperator;
    OperatorLevel = QStringLiteral("3");   // every level may book deposits
}

void tst_intoaccount::cleanup()
{
    m_folder.reset();
}

void tst_intoaccount::emptyCardComesFirst()
{
    MessageRecorder messages;
    CounterDepositWindow window;
    window.show();
    window.findChild<UsrText *>(QStringLiteral("text2"))->setText(QStringLiteral("100"));
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("必填项,不允许为空!")});
    QTRY_COMPARE(QApplication::focusWidget(), window.findChild<QLineEdit *>(QStringLiteral("Text1")));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

void tst_intoaccount::cancelDoesNothing()
{
    MessageRecorder messages;
    messages.script({kAnswerCancel});
    CounterDepositWindow window;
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

void tst_intoaccount::booksAndShowsBalance()
{
    AddLedgerRow(kCard, Money::fromYuan(50), 0);
    MessageRecorder messages;
    CounterDepositWindow window;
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
    QCOMPARE(rowsOf(kCard), 3);
}

void tst_intoaccount::unknownCardKeepsLabel()
{
    AddLedgerRow(kCard, Money::fromYuan(50), 0);
    MessageRecorder messages;
    CounterDepositWindow window;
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
    QCOMPARE(rowsOf(kCard), 1);
}

void tst_intoaccount::badAmountPostsNothing()
{
    MessageRecorder messages;
    CounterDepositWindow window;
    window.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(kCard);
    ClickCentre(window.findChild<SkinButton *>(QStringLiteral("交易")));
    // The amount box is not required: the confirmation comes, then the refusal.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.lastText(), QStringLiteral("请输入正确的存入金额!"));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

QTEST_MAIN(tst_intoaccount)
#include "tst_intoaccount.moc"
