#include "terminal/frmUser_1.h"

#include "data/SessionState.h"
#include "ledger/modAccount.h"
#include "terminal/CardSessionState.h"
#include "terminal/TerminalControls.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"
#include "ui/modFunction.h"

#include <QLabel>
#include <QPointer>

namespace {

// The position is the index of the key, so the order must match the skbIsLb rows: index 4, 400,
// heads the right column.
constexpr int kQuickAmounts[8] = {50, 100, 200, 300, 400, 500, 1000, 2000};

} // namespace

frmUser_1::frmUser_1(QWidget *parent) : TransactionPanel(QStringLiteral("frmUser_1"), 1920, {}, parent)
{
    NewLabel(this, QStringLiteral("Label1"), QStringLiteral("快捷选择钱数"), SongFont(10.5, true), 480, 240, 2400, 300);

    // Left column 50 … 300, right column 400 … 2000, top to bottom.
    for (int i = 0; i < 8; ++i) {
        SkinButton *quick = NewSkinButton(this, QStringLiteral("skbIsLb"),
                                          QString::number(kQuickAmounts[i]) + QStringLiteral("元"),
                                          i < 4 ? 720 : 3360, 720 + (i % 4) * 420, 1095, 300, 4);
        quick->setIndex(i);
        connect(quick, &SkinButton::ClickIndex, this, &frmUser_1::onQuickAmount);
    }

    m_UsrCur = NewInputBox(this, QStringLiteral("UsrCur"), true, 0, 1, true, 720, 3690, 2295, 300);
    m_skinButton1 = NewSkinButton(this, QStringLiteral("skinButton1"), QStringLiteral("交易"), 3360, 3600, 1095, 495);
    connect(m_skinButton1, &SkinButton::Click, this, &frmUser_1::onTrade);

    NewLabel(this, QStringLiteral("Label3"), QStringLiteral("当然账户余额:"), 720, 4440, 1455, 300)->hide();
    m_lblCur = NewLabel(this, QStringLiteral("lblCur"), QString(), 2280, 4440, 1815, 300);
    m_lblCur->hide();

    RunGuarded([this] { m_lblCur->setText(GetBalance(CurrentCardID).toString()); });
}

frmUser_1::~frmUser_1() = default;

void frmUser_1::onQuickAmount(int index)
{
    if (index >= 0 && index < 8)
        m_UsrCur->setText(QString::number(kQuickAmounts[index]));
}

// The request is stored after the timer starts, which is still in time: a tick needs the event
// loop, and that is reached after the assignment.
void frmUser_1::onTrade()
{
    RunGuarded([this] {
        if (!CheckRequiredFields(this))
            return;
        const WithdrawalCheck check = CheckWithdrawal(CurrentCardSession(), m_UsrCur->Text());
        if (!check.accepted) {
            showRefusal(check.refusal);
            return;
        }
        // A second press while the sequence runs changes nothing: the first
        // request is the one posted.
        if (startSequence())
            m_request = check.request;
    });
}

void frmUser_1::performOperation()
{
    // The session is fetched again here, about a second (100 × 10 ms) after the check, so the
    // posting can still be refused.
    const WithdrawalOutcome outcome = PostWithdrawal(CurrentCardSession(), m_request);
    if (!outcome.posted) {
        // Something changed during the sequence: nothing was posted.
        resetSequence();
        // The panel is already idle at this point, so a corrected amount can start a full new run.
        showRefusal(outcome.refusal);
        return;
    }
    // The session and the label are updated before the message is shown, because the panel may be
    // gone when ShowMessage returns.
    KeepCardSession(outcome.session);
    m_lblCur->setText(outcome.newBalance.toString());
    QPointer<frmUser_1> guard(this);
    ShowMessage(outcome.message(), kMsgInfo);
    if (guard)
        close();
}

void frmUser_1::showRefusal(const Refusal &refusal)
{
    QPointer<frmUser_1> guard(this);
    ShowMessage(RefusalText(refusal), kMsgInfo);
    // Only a refusal that concerns the amount moves the focus, and only if the panel outlived the
    // message.
    if (guard && refusal.focus == RefusalFocus::Amount)
        m_UsrCur->SetFocus();
}
