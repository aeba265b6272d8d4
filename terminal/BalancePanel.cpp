#include "terminal/BalancePanel.h"

#include "data/session/SessionState.h"
#include "ledger/modAccount.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"

#include <QLabel>

const LayoutTable &BalancePanel::Layout()
{
    static const LayoutTable table{Frame("frmUser_2", 1440),
                                   {
                                       {"Label1", -1, 960, 2520, 0, 0, ControlPlace::Sizing::OwnSize},
                                       {"skinButton2", -1, 3720, 4440, 1455, 495},
                                   }};
    return table;
}

BalancePanel::BalancePanel(QWidget *parent) : TransactionPanel("frmUser_2", Layout(), Ending{true, false}, parent)
{
    const LayoutTable &at = Layout();
    m_Label1 = NewLabel(this, at("Label1"), QString(), SongFont(15, true));
    m_skinButton2 = NewSkinButton(this, at("skinButton2"), QStringLiteral("返回"));
    connect(m_skinButton2, &SkinButton::Click, this, &QWidget::close);

    startSequence();
}

BalancePanel::~BalancePanel() = default;

void BalancePanel::performOperation()
{
    // Read now, not when the panel opened.
    const Money balance = GetBalance(CurrentCardID);
    m_Label1->setText(QStringLiteral("您卡上有金额: ") + balance.toString() + QStringLiteral(" 元"));
    m_Label1->adjustSize();
}
