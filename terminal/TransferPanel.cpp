#include "terminal/TransferPanel.h"

#include "data/session/clsCurrentDb.h"

#include "terminal/CardSessionState.h"
#include "terminal/TerminalControls.h"
#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QPointer>

const LayoutTable &TransferPanel::Layout()
{
    static const LayoutTable table{Frame("frmUser_3", 2160),
                                   {
                                       {"Label1", -1, 480, 960, 1455, 300},
                                       {"UsrText1", -1, 1920, 960, 3015, 300},
                                       {"Label2", -1, 480, 1560, 1455, 300},
                                       {"UsrCur", -1, 1920, 1560, 3015, 300},
                                       {"skinButton2", -1, 3480, 4080, 1455, 495},
                                   }};
    return table;
}

TransferPanel::TransferPanel(QWidget *parent) : TransactionPanel("frmUser_3", Layout(), {}, parent)
{
    const LayoutTable &at = Layout();
    NewLabel(this, at("Label1"), QStringLiteral("输入转账号"));
    m_UsrText1 = NewInputBox(this, at("UsrText1"), {.isNumber = true, .required = true, .appearance = 0});
    NewLabel(this, at("Label2"), QStringLiteral("输入转账金额"));
    m_UsrCur = NewInputBox(this, at("UsrCur"), {.isNumber = true, .required = true, .appearance = 0, .alignment = 1});
    m_skinButton2 = NewSkinButton(this, at("skinButton2"), QStringLiteral("确认"));
    connect(m_skinButton2, &SkinButton::Click, this, &TransferPanel::onConfirm);
}

TransferPanel::~TransferPanel() = default;

void TransferPanel::onConfirm()
{
    RunGuarded([this] {
        if (!CheckRequiredFields(this))
            return;
        const TransferCheck check = CheckTransfer(CurrentCardSession(), m_UsrText1->Text(), m_UsrCur->Text());
        if (!check.accepted) {
            showRefusal(check.refusal);
            return;
        }
        if (startSequence())
            m_request = check.request;
    });
}

void TransferPanel::performOperation()
{
    const CardSession before = CurrentCardSession();
    const TransferRequest request = m_request;
    postOrAwait<TransferOutcome>(
        {QString::fromLatin1(PostingKind::kTransfer), request.key, request.fromCard, -request.amount}, before,
        [before, request] { return PostTransfer(before, request); },
        [before, request](const PostingRecord &record) { return PostedTransfer(before, request, record); },
        [this](const TransferOutcome &outcome) { finish(outcome); },
        [this](const Refusal &refusal) { showRefusal(refusal); });
}

void TransferPanel::finish(const TransferOutcome &outcome)
{
    KeepCardSession(outcome.session);
    QPointer<TransferPanel> guard(this);
    ShowMessage(outcome.message(), kMsgInfo);
    if (guard)
        close();
}

void TransferPanel::showRefusal(const Refusal &refusal)
{
    QPointer<TransferPanel> guard(this);
    ShowMessage(RefusalText(refusal), kMsgInfo);
    if (guard && refusal.focus == RefusalFocus::Amount)
        m_UsrCur->SetFocus();
}
