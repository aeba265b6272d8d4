#include "backoffice/frmIntoAccount.h"

#include "backoffice/CardPicker.h"
#include "backoffice/ChildFrame.h"
#include "data/SessionState.h"
#include "data/modFunction.h"
#include "ledger/CounterDeposit.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/modFrmConfig.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QLineEdit>

frmIntoAccount::frmIntoAccount(QWidget *parent) : CardPickerWindow(parent)
{
    setObjectName(QStringLiteral("frmIntoAccount"));
    setWindowTitle(QStringLiteral("银行存款"));
    UseDialogFrame(this);
    resize(TwipsSize(8610, 5190));

    m_picker = new CardPicker(this, CardPicker::DoubleClick::OpenMember, QRect(1560, 240, 2415, 300),
                              QRect(360, 720, 3135, 4455));

    auto *amountLabel = new QLabel(QStringLiteral("存入金额"), this);
    amountLabel->setObjectName(QStringLiteral("Label2"));
    PlaceTwips(amountLabel, 3840, 720, 960, 300);
    amountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_amount = new UsrText(this);
    m_amount->setObjectName(QStringLiteral("text2"));
    m_amount->setFont(SongFont(9));
    m_amount->setText(QString());
    m_amount->setIsNumber(true);
    PlaceTwips(m_amount, 4920, 720, 2415, 300);

    auto *unitLabel = new QLabel(QStringLiteral("元"), this);
    unitLabel->setObjectName(QStringLiteral("Label3"));
    PlaceTwips(unitLabel, 7440, 720, 360, 300);
    unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_book = new SkinButton(QStringLiteral("交易"), this);
    m_book->setObjectName(QStringLiteral("交易"));
    m_book->setStyle(9);
    m_book->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    m_book->setIconAlign(1);
    PlaceTwips(m_book, 4920, 1200, 1215, 375);

    auto *note = new QLabel(QStringLiteral("模拟银行存款,钱数在存入后,会何算出当然用户总钱数"), this);
    note->setObjectName(QStringLiteral("Label4"));
    note->setWordWrap(true);
    PlaceTwips(note, 3840, 1920, 4455, 600);

    auto *balanceLabel = new QLabel(QStringLiteral("卡上有余款:"), this);
    balanceLabel->setObjectName(QStringLiteral("Label5"));
    PlaceTwips(balanceLabel, 3840, 2760, 1500, 300);

    m_balance = new QLabel(this);
    m_balance->setObjectName(QStringLiteral("lblCur"));
    m_balance->setFont(SongFont(15, true));
    MoveTwips(m_balance, 3840, 3120);
    m_balance->adjustSize();

    QWidget::setTabOrder(m_picker->text(), m_amount);
    QWidget::setTabOrder(m_amount, m_book);

    connect(m_book, &SkinButton::Click, this, &frmIntoAccount::onBook);
    RunGuarded([this] { m_picker->Load(); });
}

frmIntoAccount::~frmIntoAccount() = default;

void frmIntoAccount::onBook()
{
    if (!CheckRequiredFields(this))
        return;
    // Read once, so the card named in the question is the very one that is booked.
    const QString card = m_picker->cardNumber();
    if (ShowMessageBox(QStringLiteral("您确认这次") + card + QStringLiteral("对应的交易吗?"), kMsgOkCancelQuestion,
                       GetAppTitle()) != kAnswerOk)
        return;
    RunGuarded([this, &card] {
        const DepositOutcome outcome = BookCounterDeposit(card, m_amount->Text(), OperatorName);
        // The message is shown whatever the outcome; the balance and the focus follow after it is
        // dismissed.
        ShowMessage(outcome.message(), kMsgInfo);
        if (outcome.refreshBalance) {
            m_balance->setText(outcome.balance.toString());
            // The label takes its size from its text, so it must be measured again or a longer
            // balance would be cut off.
            m_balance->adjustSize();
        }
        if (outcome.refusal.focus == RefusalFocus::Amount)
            m_amount->SetFocus();
    });
}
