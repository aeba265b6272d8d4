#include "terminal/frmUser_4.h"

#include "data/SessionState.h"
#include "ledger/PinChange.h"
#include "terminal/TerminalControls.h"
#include "ui/SkinButton.h"
#include "ui/modFunction.h"

#include <QLineEdit>
#include <QPointer>

frmUser_4::frmUser_4(QWidget *parent)
    : TransactionPanel(QStringLiteral("frmUser_4"), 1320, Ending{true, false}, parent)
{
    NewLabel(this, QStringLiteral("Label1"), QStringLiteral("新密码"), 600, 480, 1695, 300);
    m_txtPsw1 = NewPasswordBox(this, QStringLiteral("txtPsw1"), true, 2400, 480, 2415, 300);
    NewLabel(this, QStringLiteral("Label2"), QStringLiteral("再次输入新密码"), 600, 960, 1695, 300);
    m_txtPsw2 = NewPasswordBox(this, QStringLiteral("txtPsw2"), true, 2400, 960, 2415, 300);
    m_skinButton2 = NewSkinButton(this, QStringLiteral("skinButton2"), QStringLiteral("确认"), 3360, 3240, 1455, 495);
    connect(m_skinButton2, &SkinButton::Click, this, &frmUser_4::onConfirm);
}

frmUser_4::~frmUser_4() = default;

void frmUser_4::onConfirm()
{
    RunGuarded([this] {
        const Refusal refusal = CheckPinChange(m_txtPsw1->text(), m_txtPsw2->text());
        if (refusal) {
            ShowMessage(RefusalText(refusal), kMsgInfo);
            return;
        }
        if (startSequence()) {
            // Card and PIN are taken at the same moment, so the change goes to the card that was
            // current at the click even if CurrentCardID is different when the sequence ends.
            m_cardID = CurrentCardID;
            m_newPin = m_txtPsw1->text();
        }
    });
}

void frmUser_4::performOperation()
{
    ChangeCardPin(m_cardID, m_newPin);
    // Emptied before the message is shown, so the member does not hold the PIN while the message
    // is up.
    m_newPin.clear();
    QPointer<frmUser_4> guard(this);
    ShowMessage(QString::fromUtf16(kPinChanged), kMsgInfo);
    if (guard)
        close();
}
