#include "terminal/frmUser_2.h"

#include "data/SessionState.h"
#include "ledger/modAccount.h"
#include "terminal/TerminalControls.h"
#include "ui/Fonts.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"

#include <QLabel>

frmUser_2::frmUser_2(QWidget *parent)
    : TransactionPanel(QStringLiteral("frmUser_2"), 1440, Ending{true, false}, parent)
{
    m_Label1 = new QLabel(this);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    m_Label1->setFont(SongFont(15, true));
    m_Label1->setAttribute(Qt::WA_TranslucentBackground, true);
    MoveTwips(m_Label1, 960, 2520);
    m_Label1->adjustSize();

    m_skinButton2 = NewSkinButton(this, QStringLiteral("skinButton2"), QStringLiteral("返回"), 3720, 4440, 1455, 495);
    connect(m_skinButton2, &SkinButton::Click, this, &QWidget::close);

    startSequence();
}

frmUser_2::~frmUser_2() = default;

void frmUser_2::performOperation()
{
    // Read now, not when the panel opened.
    const Money balance = GetBalance(CurrentCardID);
    m_Label1->setText(QStringLiteral("您卡上有金额: ") + balance.toString() + QStringLiteral(" 元"));
    // The label was created with empty text and must grow to fit.
    m_Label1->adjustSize();
}
