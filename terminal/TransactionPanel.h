#pragma once
// The common frame of the terminal's operation panels: a hidden progress box
// (picBar) with its caption, a bar (prB) and the sequence timer (Timer1). A
// request that passed its panel's checks starts the sequence; the bar fills
// in 100 ticks of 10 ms and the last tick carries out the panel's operation.

#include "ledger/PostingAttempt.h"
#include "ledger/Refusal.h"
#include "terminal/CardSessionState.h"
#include "ui/Layout.h"

#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

class TransactionPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransactionPanel)

public:
    // How a panel ends its sequence.
    struct Ending {
        bool hideBarBeforeResult = false;   // balance, PIN change, statements
        bool resetFullBar = false;          // statements: a new sequence starts from 0
    };

    ~TransactionPanel() override;

    // The rows every panel's layout begins with: the panel `name` itself at the
    // top left corner of the host area, its progress box picBar at
    // `barTopTwips`, and in the box its caption and bar.
    static LayoutTable Frame(const char *name, int barTopTwips);

    // Turns the timer on; does nothing (and returns false) while a sequence runs.
    bool startSequence();
    bool isSequenceRunning() const;
    int progressValue() const;
    // Waiting for the outcome of a posting whose COMMIT went unanswered.
    bool isAwaitingOutcome() const;
    QString captionText() const;

protected:
    // `layout` begins with Frame(name, …).
    TransactionPanel(const char *name, const LayoutTable &layout, Ending ending, QWidget *parent);

    // The panel's work at the end of the sequence (called once per sequence,
    // inside RunGuarded, after the timer is off).
    virtual void performOperation() = 0;
    // Back to idle after a request that failed at its end (box hidden, bar 0).
    void resetSequence();

    // The panel's posting is made through attempt()->run(…). Where that
    // returns nothing (its COMMIT went unanswered), awaitOutcome keeps the
    // progress box up, its caption counting down, while the posting key is
    // looked up. Then either `posted` runs with what the posting stored, or
    // `notPosted` runs and the database-error message says that nothing was
    // posted, or (time up, server unreachable) one message says that the
    // outcome is not known yet; the posting then stays in the journal for
    // the next start of the program.
    PostingAttempt *attempt() const;
    struct OutcomeHandlers {
        std::function<void(const PostingRecord &record)> posted;
        std::function<void()> notPosted;
    };
    void awaitOutcome(const QString &key, OutcomeHandlers handlers);

    // A money posting's whole road from the panel, started from the card
    // session `before`: `post` through attempt(). An outcome that stands goes
    // to `finish`. A refusal found under the card locks (something changed
    // during the sequence: nothing was posted) ends the sequence and goes to
    // `refuse`. A COMMIT that went unanswered keeps the session as in doubt
    // (an in-doubt withdrawal counts against the limits) and awaits the key:
    // posted, `fromRecord` makes the outcome from what was stored; not posted,
    // the session is `before` again.
    template <typename Outcome>
    void postOrAwait(const PostingIntent &intent, const CardSession &before, const std::function<Outcome()> &post,
                     const std::function<Outcome(const PostingRecord &)> &fromRecord,
                     const std::function<void(const Outcome &)> &finish,
                     const std::function<void(const Refusal &)> &refuse)
    {
        const std::optional<Outcome> outcome = attempt()->run(intent, post);
        if (!outcome) {
            KeepCardSession(SessionWhileInDoubt(before, intent));
            awaitOutcome(intent.key, {.posted = [fromRecord, finish](const PostingRecord &record) {
                                          finish(fromRecord(record));
                                      },
                                      .notPosted = [before] { KeepCardSession(before); }});
            return;
        }
        if (!outcome->posted) {
            resetSequence();
            refuse(outcome->refusal);
            return;
        }
        finish(*outcome);
    }

    void closeEvent(QCloseEvent *event) override;

private:
    void tick();

    QFrame *m_picBar;
    QLabel *m_caption;
    QProgressBar *m_prB;
    QTimer *m_timer;
    Ending m_ending;
    PostingAttempt *m_attempt;
    QList<QMetaObject::Connection> m_waiting;   // the current wait's connections to m_attempt
};
