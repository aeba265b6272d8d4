#include "terminal/frmMain.h"

#include "terminal/BalancePanel.h"
#include "terminal/CardSessionState.h"
#include "terminal/PinChangePanel.h"
#include "terminal/StatementsPanel.h"
#include "terminal/TerminalArt.h"
#include "terminal/TerminalControls.h"
#include "terminal/TransferPanel.h"
#include "terminal/WithdrawalPanel.h"
#include "ui/Controls.h"
#include "ui/DragMove.h"
#include "ui/Fonts.h"
#include "ui/Navigator.h"
#include "ui/RecordsPreview.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"
#include "ui/modFunction.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

namespace {

TransactionPanel *makePanel(int kind, QWidget *host)
{
    switch (kind) {
    case 0:
        return new WithdrawalPanel(host);
    case 1:
        return new BalancePanel(host);
    case 2:
        return new TransferPanel(host);
    case 3:
        return new PinChangePanel(host);
    case 4:
        return new StatementsPanel(host);
    default:
        return nullptr;
    }
}

} // namespace

const LayoutTable &frmMain::Layout()
{
    // The keys of the column are 2055 × 495 twips at x = 240.
    static const LayoutTable table{
        {"picMain", -1, 3000, 960, 5655, 5295},
        {"Label1", -1, 120, 120, 0, 0, ControlPlace::Sizing::OwnSize},   // in picMain
        {"Picture1", -1, 0, 960, 3015, 5265},
        {"cmdAction", 0, 240, 120, 2055, 495},   // in Picture1, as are the keys below
        {"cmdAction", 1, 240, 864, 2055, 495},
        {"cmdAction", 2, 240, 1608, 2055, 495},
        {"cmdAction", 3, 240, 2352, 2055, 495},
        {"cmdPrint", -1, 240, 3096, 2055, 495},
        {"cmdExitCard", -1, 240, 3840, 2055, 495},
    };
    return table;
}

frmMain::frmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setFont(SongFont(9));
    SetUpTerminalWindow(this, 8475, 6210);
    KeepCardSession(StartMenu(CurrentCardSession()));

    const LayoutTable &at = Layout();
    m_picMain = new ArtPicture(TerminalArt::HostPicture, this);
    Place(m_picMain, at("picMain"));
    NewLabel(m_picMain, at("Label1"), QStringLiteral("感谢使用VemoraATM机模拟系统"), SongFont(10.5, true));

    m_Picture1 = new ArtPicture(TerminalArt::KeyColumn, this);
    Place(m_Picture1, at("Picture1"));
    const QString actions[4] = {QStringLiteral("提取存款"), QStringLiteral("查询余额"), QStringLiteral("本行转账"),
                                QStringLiteral("修改密码")};
    for (int i = 0; i < 4; ++i) {
        SkinButton *key = NewSkinButton(m_Picture1, at("cmdAction", i), actions[i]);
        connect(key, &SkinButton::ClickIndex, this, &frmMain::onAction);
    }
    SkinButton *print = NewSkinButton(m_Picture1, at("cmdPrint"), QStringLiteral("打印交易明细"));
    connect(print, &SkinButton::Click, this, [this] { onAction(4); });
    SkinButton *exitCard = NewSkinButton(m_Picture1, at("cmdExitCard"), QStringLiteral("退卡"));
    connect(exitCard, &SkinButton::Click, this, &frmMain::onExitCard);

    EnableDragToMove(this);
    // A statement's preview leaves the keys free: 退卡 is always within reach.
    setProperty(kPreviewKeepsClear, m_Picture1->geometry());
}

frmMain::~frmMain() = default;

TransactionPanel *frmMain::panel(int kind) const
{
    return kind >= 0 && kind < kPanelKinds ? m_panels[kind].data() : nullptr;
}

TransactionPanel *frmMain::ShowPanel(int kind)
{
    if (kind < 0 || kind >= kPanelKinds)
        return nullptr;
    m_lastPanel = kind;
    if (!m_panels[kind]) {
        // Loading places it at (0, 0) of the host area; the balance panel
        // starts its sequence here, once.
        m_panels[kind] = makePanel(kind, m_picMain);
    }
    TransactionPanel *shown = m_panels[kind];
    shown->show();
    shown->raise();
    return shown;
}

void frmMain::onAction(int index)
{
    RunGuarded([this, index] { ShowPanel(index); });
}

void frmMain::onExitCard()
{
    // Taking the card out must always work, whatever state a panel is in.
    for (QPointer<TransactionPanel> &open : m_panels) {
        try {
            if (open)
                open->close();
        } catch (...) {
        }
    }
    close();
}

void frmMain::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    PaintTerminalArt(painter, QRect(0, 0, width(), BannerHeight()), TerminalArt::Banner);
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ActivateTerminalWindow(this);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        ShowStartScreen();
}
