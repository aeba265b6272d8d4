#include "terminal/PinChangePanel.h"

#include "data/session/SessionState.h"
#include "ledger/PinChange.h"
#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"

#include <QLineEdit>
#include <QPointer>

const LayoutTable &PinChangePanel::Layout()
{
    static const LayoutTable table{Frame("frmUser_4", 1320),
                                   {
                                       {"Label1", -1, 600, 480, 1695, 300},
                                       {"txtPsw1", -1, 2400, 480, 2415, 300},
                                       {"Label2", -1, 600, 960, 1695, 300},
                                       {"txtPsw2", -1, 2400, 960, 2415, 300},
                                       {"skinButton2", -1, 3360, 3240, 1455, 495},
                                   }};
    return table;
}

PinChangePanel::PinChangePanel(QWidget *parent) : TransactionPanel("frmUser_4", Layout(), Ending{true, false}, parent)
{
    const LayoutTable &at = Layout();
    NewLabel(this, at("Label1"), QStringLiteral("新密码"));
    m_txtPsw1 = NewPasswordBox(this, at("txtPsw1"), true);
    NewLabel(this, at("Label2"), QStringLiteral("再次输入新密码"));
    m_txtPsw2 = NewPasswordBox(this, at("txtPsw2"), true);
    m_skinButton2 = NewSkinButton(this, at("skinButton2"), QStringLiteral("确认"));
    connect(m_skinButton2, &SkinButton::Click, this, &PinChangePanel::onConfirm);
}

PinChangePanel::~PinChangePanel() = default;

void PinChangePanel::onConfirm()
{
    RunGuarded([this] {
        const Refusal refusal = CheckPinChange(m_txtPsw1->text(), m_txtPsw2->text());
        if (refusal) {
            ShowMessage(RefusalText(refusal), kMsgInfo);
            return;
        }
        if (startSequence()) {
            m_cardID = CurrentCardID;
            m_newPin = m_txtPsw1->text();
        }
    });
}

void PinChangePanel::performOperation()
{
    ChangeCardPin(m_cardID, m_newPin);
    m_newPin.clear();
    QPointer<PinChangePanel> guard(this);
    ShowMessage(QString::fromUtf16(kPinChanged), kMsgInfo);
    if (guard)
        close();
}
