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
#include "ui/Messages.h"
#include "ui/Navigator.h"
#include "ui/RecordsPreview.h"
#include "ui/SkinButton.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

namespace {

template <class Panel>
TransactionPanel *make(QWidget *host)
{
    return new Panel(host);
}

// The keys of the column are 2055 × 495 twips at x = 240, 744 twips apart,
// the first at y = 120; 退卡 comes after the panels' keys.
constexpr int kKeyX = 240;
constexpr int kFirstKeyY = 120;
constexpr int kKeyPitch = 744;
constexpr int kKeyWidth = 2055;
constexpr int kKeyHeight = 495;

} // namespace

std::span<const frmMain::MenuPanel> frmMain::Panels()
{
    static constexpr MenuPanel panels[] = {
        {"cmdAction", 0, "提取存款", &make<WithdrawalPanel>},
        {"cmdAction", 1, "查询余额", &make<BalancePanel>},
        {"cmdAction", 2, "本行转账", &make<TransferPanel>},
        {"cmdAction", 3, "修改密码", &make<PinChangePanel>},
        {"cmdPrint", -1, "打印交易明细", &make<StatementsPanel>},
    };
    return panels;
}

const LayoutTable &frmMain::Layout()
{
    static const LayoutTable table = [] {
        QList<ControlPlace> places{
            {"picMain", -1, 3000, 960, 5655, 5295},
            {"Label1", -1, 120, 120, 0, 0, ControlPlace::Sizing::OwnSize},   // in picMain
            {"Picture1", -1, 0, 960, 3015, 5265},
        };
        // The keys, in Picture1.
        int y = kFirstKeyY;
        for (const MenuPanel &row : Panels()) {
            places.append({row.button, row.buttonIndex, kKeyX, y, kKeyWidth, kKeyHeight});
            y += kKeyPitch;
        }
        places.append({"cmdExitCard", -1, kKeyX, y, kKeyWidth, kKeyHeight});
        return LayoutTable(places);
    }();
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
    const std::span<const MenuPanel> panels = Panels();
    m_panels.resize(qsizetype(panels.size()));
    for (int kind = 0; kind < int(panels.size()); ++kind) {
        const MenuPanel &row = panels[kind];
        SkinButton *key =
            NewSkinButton(m_Picture1, at(row.button, row.buttonIndex), QString::fromUtf8(row.caption));
        connect(key, &SkinButton::Click, this, [this, kind] { onAction(kind); });
    }
    SkinButton *exitCard = NewSkinButton(m_Picture1, at("cmdExitCard"), QStringLiteral("退卡"));
    connect(exitCard, &SkinButton::Click, this, &frmMain::onExitCard);

    EnableDragToMove(this);
    // A statement's preview leaves the keys free: 退卡 is always within reach.
    setProperty(kPreviewKeepsClear, m_Picture1->geometry());
}

frmMain::~frmMain() = default;

TransactionPanel *frmMain::panel(int kind) const
{
    return kind >= 0 && kind < m_panels.size() ? m_panels[kind].data() : nullptr;
}

TransactionPanel *frmMain::ShowPanel(int kind)
{
    if (kind < 0 || kind >= m_panels.size())
        return nullptr;
    m_lastPanel = kind;
    if (!m_panels[kind]) {
        // Loading places it at (0, 0) of the host area; the balance panel
        // starts its sequence here, once.
        m_panels[kind] = Panels()[size_t(kind)].make(m_picMain);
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
    // The panels close in the order of the menu's table.
    for (QPointer<TransactionPanel> &open : m_panels) {
        // The try stands inside the loop, so a panel that throws does not keep the remaining ones
        // from being closed. Closing also stops a panel's timer, so an unfinished sequence is
        // dropped.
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
    // Tied to the close itself rather than to 退卡, so a window closed in another way also leads
    // back to the start screen.
    if (event->isAccepted())
        ShowStartScreen();
}
