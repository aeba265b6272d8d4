#include "terminal/WithdrawalPanel.h"


#include "data/session/SessionState.h"
#include "ledger/modAccount.h"
#include "terminal/CardSessionState.h"
#include "terminal/TerminalControls.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QLabel>
#include <QPointer>

namespace {

constexpr int kQuickAmounts[8] = {50, 100, 200, 300, 400, 500, 1000, 2000};

} // namespace

const LayoutTable &WithdrawalPanel::Layout()
{
    // The quick amounts: left column 50 … 300, right column 400 … 2000, top to bottom.
    static const LayoutTable table{
        Frame("frmUser_1", 1920),
        {
            {"Label1", -1, 480, 240, 2400, 300},
            {"skbIsLb", 0, 720, 720, 1095, 300},
            {"skbIsLb", 1, 720, 1140, 1095, 300},
            {"skbIsLb", 2, 720, 1560, 1095, 300},
            {"skbIsLb", 3, 720, 1980, 1095, 300},
            {"skbIsLb", 4, 3360, 720, 1095, 300},
            {"skbIsLb", 5, 3360, 1140, 1095, 300},
            {"skbIsLb", 6, 3360, 1560, 1095, 300},
            {"skbIsLb", 7, 3360, 1980, 1095, 300},
            {"UsrCur", -1, 720, 3690, 2295, 300},
            {"skinButton1", -1, 3360, 3600, 1095, 495},
            {"Label3", -1, 720, 4440, 1455, 300},
            {"lblCur", -1, 2280, 4440, 1815, 300},
        }};
    return table;
}

WithdrawalPanel::WithdrawalPanel(QWidget *parent) : TransactionPanel("frmUser_1", Layout(), {}, parent)
{
    const LayoutTable &at = Layout();
    NewLabel(this, at("Label1"), QStringLiteral("快捷选择钱数"), SongFont(10.5, true));

    for (int i = 0; i < 8; ++i) {
        SkinButton *quick =
            NewSkinButton(this, at("skbIsLb", i), QString::number(kQuickAmounts[i]) + QStringLiteral("元"), 4);
        connect(quick, &SkinButton::ClickIndex, this, &WithdrawalPanel::onQuickAmount);
    }

    m_UsrCur = NewInputBox(this, at("UsrCur"), {.isNumber = true, .required = true, .appearance = 0, .alignment = 1});
    m_skinButton1 = NewSkinButton(this, at("skinButton1"), QStringLiteral("交易"));
    connect(m_skinButton1, &SkinButton::Click, this, &WithdrawalPanel::onTrade);

    NewLabel(this, at("Label3"), QStringLiteral("当然账户余额:"))->hide();
    m_lblCur = NewLabel(this, at("lblCur"), QString());
    m_lblCur->hide();

    RunGuarded([this] { m_lblCur->setText(GetBalance(CurrentCardID).toString()); });
}

WithdrawalPanel::~WithdrawalPanel() = default;

void WithdrawalPanel::onQuickAmount(int index)
{
    if (index >= 0 && index < 8)
        m_UsrCur->setText(QString::number(kQuickAmounts[index]));
}

void WithdrawalPanel::onTrade()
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

void WithdrawalPanel::performOperation()
{
    const CardSession before = CurrentCardSession();
    const WithdrawalRequest request = m_request;
    postOrAwait<WithdrawalOutcome>(
        {QString::fromLatin1(PostingKind::kWithdrawal), request.key, request.cardID, -request.amount}, before,
        [before, request] { return PostWithdrawal(before, request); },
        [before, request](const PostingRecord &record) { return PostedWithdrawal(before, request, record); },
        [this](const WithdrawalOutcome &outcome) { finish(outcome); },
        [this](const Refusal &refusal) { showRefusal(refusal); });
}

void WithdrawalPanel::finish(const WithdrawalOutcome &outcome)
{
    KeepCardSession(outcome.session);
    m_lblCur->setText(outcome.newBalance.toString());
    QPointer<WithdrawalPanel> guard(this);
    ShowMessage(outcome.message(), kMsgInfo);
    if (guard)
        close();
}

void WithdrawalPanel::showRefusal(const Refusal &refusal)
{
    QPointer<WithdrawalPanel> guard(this);
    ShowMessage(RefusalText(refusal), kMsgInfo);
    if (guard && refusal.focus == RefusalFocus::Amount)
        m_UsrCur->SetFocus();
}
