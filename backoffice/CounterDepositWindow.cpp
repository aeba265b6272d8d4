#include "backoffice/CounterDepositWindow.h"

#include "backoffice/CardPicker.h"
#include "backoffice/ChildFrame.h"
#include "backoffice/InDoubtWait.h"
#include "data/DbError.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/CounterDeposit.h"
#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/UsrText.h"
#include "ui/WindowPlacement.h"

#include <QLabel>
#include <QPointer>
#include <QLineEdit>

const LayoutTable &CounterDepositWindow::Layout()
{
    static const LayoutTable table{
        {"lblCardNumber", -1, 240, 240, 1200, 300},
        {"Text1", -1, 1560, 240, 2415, 300},
        {"DG", -1, 360, 720, 3135, 4455},
        {"Label2", -1, 3840, 720, 960, 300},
        {"text2", -1, 4920, 720, 2415, 300},
        {"Label3", -1, 7440, 720, 360, 300},
        {"交易", -1, 4920, 1200, 1215, 375},
        {"Label4", -1, 3840, 1920, 4455, 600},
        {"Label5", -1, 3840, 2760, 1500, 300},
        {"lblCur", -1, 3840, 3120, 0, 0, ControlPlace::Sizing::OwnSize},
    };
    return table;
}

CounterDepositWindow::CounterDepositWindow(QWidget *parent) : CardPickerWindow(parent)
{
    setObjectName(QStringLiteral("frmIntoAccount"));
    setWindowTitle(QStringLiteral("银行存款"));
    UseDialogFrame(this);
    resize(TwipsSize(8610, 5190));

    const LayoutTable &at = Layout();
    m_picker = new CardPicker(this, CardPicker::DoubleClick::OpenMember, at);

    QLabel *amountLabel = NewLabel(this, at("Label2"), QStringLiteral("存入金额"));
    amountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_amount = NewInputBox(this, at("text2"), {.isNumber = true});
    QLabel *unitLabel = NewLabel(this, at("Label3"), QStringLiteral("元"));
    unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_book = NewSkinButton(this, at("交易"), QStringLiteral("交易"));

    QLabel *note = NewLabel(this, at("Label4"), QStringLiteral("模拟银行存款,钱数在存入后,会何算出当然用户总钱数"));
    note->setWordWrap(true);
    NewLabel(this, at("Label5"), QStringLiteral("卡上有余款:"));
    m_balance = NewLabel(this, at("lblCur"), QString(), SongFont(15, true));

    connect(m_book, &SkinButton::Click, this, &CounterDepositWindow::onBook);
    m_attempt = new PostingAttempt(this);
    RunGuarded([this] { m_picker->Load(); });
}

CounterDepositWindow::~CounterDepositWindow() = default;

void CounterDepositWindow::onBook()
{
    if (!CheckRequiredFields(this))
        return;
    const QString card = m_picker->cardNumber();
    if (ShowMessageBox(QStringLiteral("您确认这次") + card + QStringLiteral("对应的交易吗?"), kMsgOkCancelQuestion,
                       GetAppTitle()) != kAnswerOk)
        return;
    const QString key = NewPostingKey();
    const QString amountText = m_amount->Text();
    RunGuarded([this, &card, &key, &amountText] {
        const PostingIntent intent{QString::fromLatin1(PostingKind::kDeposit), key, card,
                                   Money::parse(amountText).value_or(Money())};
        const std::optional<DepositOutcome> outcome =
            m_attempt->run(intent, [&] { return BookCounterDeposit(card, amountText, OperatorName, key); });
        if (outcome) {
            showOutcome(*outcome);
            return;
        }
        QPointer<CounterDepositWindow> window(this);
        AwaitInDoubt(this, m_attempt, [window, key](const KeyLookup &lookup) {
            switch (lookup.state) {
            case KeyLookup::State::Posted:
                if (window)
                    window->showOutcome(PostedDeposit(lookup.record));
                return;
            case KeyLookup::State::NotPosted:
                ReportDatabaseError(DbError(InDoubtNotPostedText()));
                return;
            case KeyLookup::State::Unreachable:
                ShowMessage(InDoubtUnknownText(key), kMsgInfo);
                return;
            }
        });
    });
}

void CounterDepositWindow::showOutcome(const DepositOutcome &outcome)
{
    ShowMessage(outcome.message(), kMsgInfo);
    if (outcome.refreshBalance) {
        m_balance->setText(outcome.balance.toString());
        m_balance->adjustSize();
    }
    if (outcome.refusal.focus == RefusalFocus::Amount)
        m_amount->SetFocus();
}
