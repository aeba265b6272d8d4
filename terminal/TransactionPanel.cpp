#include "terminal/TransactionPanel.h"

#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "ui/modFunction.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace {
constexpr int kPanelWidthTwips = 5430;
constexpr int kPanelHeightTwips = 5460;
constexpr int kTickMilliseconds = 10;
constexpr int kFull = 100;
} // namespace

TransactionPanel::TransactionPanel(const QString &objectName, int barTopTwips, Ending ending, QWidget *parent)
    : QWidget(parent), m_ending(ending)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(233, 248, 255));
    setPalette(colours);
    setFont(SongFont(9));
    // Placed at the top left corner of the host area.
    PlaceTwips(this, 0, 0, kPanelWidthTwips, kPanelHeightTwips);

    m_picBar = new QFrame(this);
    m_picBar->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_picBar->setObjectName(QStringLiteral("picBar"));
    PlaceTwips(m_picBar, 120, barTopTwips, 5055, 1575);
    m_picBar->setAutoFillBackground(true);
    QPalette box = m_picBar->palette();
    box.setColor(QPalette::Window, box.color(QPalette::Base));
    box.setColor(QPalette::WindowText, box.color(QPalette::Text));
    m_picBar->setPalette(box);
    m_picBar->hide();

    m_caption = new QLabel(QStringLiteral("交易进行中..."), m_picBar);
    m_caption->setObjectName(QStringLiteral("lblBar"));
    m_caption->setFont(SongFont(15.75, true));
    m_caption->setAttribute(Qt::WA_TranslucentBackground, true);
    PlaceTwips(m_caption, 120, 240, 4815, 495);

    m_prB = new QProgressBar(m_picBar);
    m_prB->setObjectName(QStringLiteral("prB"));
    PlaceTwips(m_prB, 120, 960, 3975, 255);
    m_prB->setRange(0, kFull);
    m_prB->setValue(0);
    m_prB->setTextVisible(false);

    m_timer = new QTimer(m_picBar);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(kTickMilliseconds);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TransactionPanel::tick);
}

TransactionPanel::~TransactionPanel() = default;

bool TransactionPanel::startSequence()
{
    if (m_timer->isActive())
        return false;
    m_timer->start();
    return true;
}

bool TransactionPanel::isSequenceRunning() const
{
    return m_timer->isActive();
}

int TransactionPanel::progressValue() const
{
    return m_prB->value();
}

void TransactionPanel::resetSequence()
{
    m_timer->stop();
    m_picBar->hide();
    m_prB->setValue(0);
}

void TransactionPanel::tick()
{
    if (m_ending.resetFullBar && m_prB->value() == kFull)
        m_prB->setValue(0);
    if (m_picBar->isHidden()) {
        m_picBar->show();
        m_picBar->raise();
    }
    m_prB->setValue(m_prB->value() + 1);
    if (m_prB->value() != kFull)
        return;
    // Off before anything is shown, so that no tick re-enters the result box.
    m_timer->stop();
    if (m_ending.hideBarBeforeResult)
        m_picBar->hide();
    QPointer<TransactionPanel> guard(this);
    const bool ok = RunGuarded([this] { performOperation(); });
    if (!ok && guard)
        resetSequence();
}

void TransactionPanel::closeEvent(QCloseEvent *event)
{
    // A sequence cut short by closing performs nothing.
    m_timer->stop();
    QWidget::closeEvent(event);
}
