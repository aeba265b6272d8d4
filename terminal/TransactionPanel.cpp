#include "terminal/TransactionPanel.h"

#include "data/DbError.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/Messages.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace {
constexpr int kTickMilliseconds = 10;
constexpr int kFull = 100;
} // namespace

LayoutTable TransactionPanel::Frame(const char *name, int barTopTwips)
{
    return LayoutTable{
        {name, -1, 0, 0, 5430, 5460},
        {"picBar", -1, 120, barTopTwips, 5055, 1575},
        {"lblBar", -1, 120, 240, 4815, 495},   // in picBar, as is the bar
        {"prB", -1, 120, 960, 3975, 255},
    };
}

TransactionPanel::TransactionPanel(const char *name, const LayoutTable &layout, Ending ending, QWidget *parent)
    : QWidget(parent), m_ending(ending), m_attempt(new PostingAttempt(this))
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(233, 248, 255));
    setPalette(colours);
    setFont(SongFont(9));
    Place(this, layout(name));

    m_picBar = new QFrame(this);
    m_picBar->setFrameStyle(QFrame::Box | QFrame::Plain);
    Place(m_picBar, layout("picBar"));
    m_picBar->setAutoFillBackground(true);
    QPalette box = m_picBar->palette();
    box.setColor(QPalette::Window, box.color(QPalette::Base));
    box.setColor(QPalette::WindowText, box.color(QPalette::Text));
    m_picBar->setPalette(box);
    m_picBar->hide();

    m_caption = NewLabel(m_picBar, layout("lblBar"), QStringLiteral("交易进行中..."), SongFont(15.75, true));

    m_prB = new QProgressBar(m_picBar);
    Place(m_prB, layout("prB"));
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
    if (m_timer->isActive() || isAwaitingOutcome())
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

bool TransactionPanel::isAwaitingOutcome() const
{
    return m_attempt->isResolving();
}

PostingAttempt *TransactionPanel::attempt() const
{
    return m_attempt;
}

QString TransactionPanel::captionText() const
{
    return m_caption->text();
}

void TransactionPanel::awaitOutcome(const QString &key, OutcomeHandlers handlers)
{
    const QString idleCaption = m_caption->text();
    m_timer->stop();
    m_picBar->show();
    m_picBar->raise();
    m_prB->setValue(kFull);
    m_caption->setText(InDoubtWaitCaption(InDoubtWaitSeconds()));
    for (const QMetaObject::Connection &c : std::as_const(m_waiting))
        disconnect(c);
    m_waiting.clear();
    m_waiting.append(connect(m_attempt, &PostingAttempt::secondsLeft, this,
                             [this](int seconds) { m_caption->setText(InDoubtWaitCaption(seconds)); }));
    m_waiting.append(connect(
        m_attempt, &PostingAttempt::resolved, this,
        [this, key, handlers = std::move(handlers), idleCaption](const KeyLookup &lookup) {
            m_caption->setText(idleCaption);
            QPointer<TransactionPanel> guard(this);
            switch (lookup.state) {
            case KeyLookup::State::Posted:
                if (m_ending.hideBarBeforeResult)
                    m_picBar->hide();
                if (!RunGuarded([&] { handlers.posted(lookup.record); }) && guard)
                    resetSequence();
                return;
            case KeyLookup::State::NotPosted:
                resetSequence();
                if (handlers.notPosted)
                    handlers.notPosted();
                ReportDatabaseError(DbError(InDoubtNotPostedText()));
                return;
            case KeyLookup::State::Unreachable:
                resetSequence();
                ShowMessage(InDoubtUnknownText(key), kMsgInfo);
                return;
            }
        }));
}

void TransactionPanel::tick()
{
    // A bar left at 100 would refuse 101 as out of range and stay full, so the next sequence would
    // end at its first tick. With the flag set it goes 100, 0, 1 instead.
    if (m_ending.resetFullBar && m_prB->value() == kFull)
        m_prB->setValue(0);
    // The first tick opens the box. Derived constructors add their controls after it, which stacks
    // them above it, hence the raise.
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
    // The operation may close the panel, and a closed panel is deleted, so the guard is tested
    // before any member is touched again.
    QPointer<TransactionPanel> guard(this);
    const bool ok = RunGuarded([this] { performOperation(); });
    if (!ok && guard)
        resetSequence();
}

void TransactionPanel::closeEvent(QCloseEvent *event)
{
    // A sequence cut short by closing performs nothing. A posting still in
    // doubt stays in the journal for the next start.
    m_timer->stop();
    m_attempt->abandon();
    QWidget::closeEvent(event);
}
