#include "terminal/frmUser_2.h"

#include "data/SessionState.h"
#include "ledger/modAccount.h"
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

    m_skinButton2 = new SkinButton(QStringLiteral("返回"), this);
    m_skinButton2->setObjectName(QStringLiteral("skinButton2"));
    m_skinButton2->setStyle(9);
    m_skinButton2->setFont(MakeFont(QStringLiteral("Verdana"), 8.25));
    PlaceTwips(m_skinButton2, 3720, 4440, 1455, 495);
    connect(m_skinButton2, &SkinButton::Click, this, &QWidget::close);

    startSequence();
}

frmUser_2::~frmUser_2() = default;

void frmUser_2::performOperation()
{
    // Read now, not when the panel opened.
    const Money balance = GetBalance(CurrentCardID);
    m_Label1->setText(QStringLiteral("您卡上有金额: ") + balance.toString() + QStringLiteral(" 元"));
    m_Label1->adjustSize();
}
