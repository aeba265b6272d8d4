#include "Worker.h"

#include "Journal.h"
#include "Seed.h"

#include "data/session/CommitInDoubt.h"
#include "data/engines/DatabaseEngine.h"
#include "data/session/DatabaseWait.h"
#include "data/DbError.h"
#include "data/Platform.h"
#include "data/keys/PostingKeys.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "ledger/CardLogin.h"
#include "ledger/CounterDeposit.h"
#include "ledger/PinChange.h"
#include "ledger/PostingAttempt.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>
#include <memory>
#include <random>

namespace Stress {

namespace {

// The window's own required-input check ("必填项,不允许为空!") comes before the
// rules; the workers refuse empty entries the same way, without the database.
const QString kRequired = QStringLiteral("required");
// A refusal of its own kind: the database stayed busy past the wait.
const QString kBusy = QStringLiteral("busy");
// The connection to the server broke before anything was committed.
const QString kNetwork = QStringLiteral("network");
// A posting whose COMMIT went unanswered and whose key was then found absent.
const QString kInDoubtAbsent = QStringLiteral("in-doubt-absent");
// How long a worker asks about such a posting before it gives up.
constexpr qint64 kResolveMs = 30000;

class Worker final
{
public:
    explicit Worker(const WorkerOptions &options)
        : m_options(options), m_journal(options.journal), m_random(options.seed),
          m_manager(QStringLiteral("stress-w%1-%2").arg(options.worker).arg(options.incarnation))
    {
    }

    int run()
    {
        if (!m_journal.isOpen())
            return 3;
        m_journal.line({QStringLiteral("start"), QString::number(m_options.worker),
                        QString::number(m_options.incarnation),
                        QString::number(QCoreApplication::applicationPid())});
        // The counter deposits bear this worker's name as the operator's.
        OperatorName = m_manager;

        qint64 done = 0;
        while (m_options.operations < 0 || done < m_options.operations) {
            if (QFile::exists(m_options.stopFile))
                break;
            step();
            ++done;
        }
        // What this worker's database work cost in round trips to a server.
        m_journal.line({QStringLiteral("roundtrips"), QString::number(DatabaseWait::RoundTrips())});
        m_journal.line({QStringLiteral("end")});
        CloseDatabase();
        return 0;
    }

private:
    int chance() { return std::uniform_int_distribution<int>(0, 99)(m_random); }
    template <typename T>
    const T &pickFrom(const QList<T> &list)
    {
        return list.at(std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(m_random));
    }

    QStringList currentCards() const
    {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_options.epochMs;
        const qint64 period = qMax<qint64>(1, qint64(m_options.groupSeconds * 1000.0));
        const int group = int((qMax<qint64>(0, elapsed) / period) % m_options.groups);
        return GroupCards(group, m_options.cardsPerGroup);
    }

    static QStringList otherCards(QStringList cards, const QString &own)
    {
        cards.removeAll(own);
        return cards.isEmpty() ? QStringList{own} : cards;
    }

    void think()
    {
        // The progress sequence between the checks and the posting: other
        // workers get the chance to post to the same card meanwhile.
        if (m_options.thinkMs <= 0)
            return;
        const int us = std::uniform_int_distribution<int>(0, m_options.thinkMs * 1000)(m_random);
        if (us > 0)
            QThread::usleep(us);
    }

    void step()
    {
        const QStringList cards = currentCards();
        const bool stale = !m_loggedIn || !cards.contains(m_session.cardID);
        // With --logins 0 a terminal logs in to each card once and goes back
        // to that session whenever it plays the card again: the run measures
        // the ledger, not the PIN hashing.
        if (m_options.loginPercent == 0 && stale) {
            keepSession();
            const QString card = pickFrom(cards);
            if (m_sessions.contains(card)) {
                resume(card);
            } else {
                guarded(QStringLiteral("login"), [&] { login(card); });
                return;
            }
        } else if (stale || chance() < m_options.loginPercent) {
            guarded(QStringLiteral("login"), [&] { login(pickFrom(cards)); });
            return;
        }
        const int roll = chance();
        // Deposits are the only money coming in: few and small, so that
        // balances stay low enough for the balance checks to matter.
        if (roll < 58)
            guarded(QStringLiteral("withdraw"), [&] { withdraw(); });
        else if (roll < 84)
            guarded(QStringLiteral("transfer"), [&] { transfer(cards); });
        else if (roll < 95 || m_options.loginPercent == 0)
            guarded(QStringLiteral("deposit"), [&] { deposit(cards); });
        else
            guarded(QStringLiteral("pin"), [&] { changePin(); });
    }

    // The session being left, kept to be taken up again (--logins 0).
    void keepSession()
    {
        if (m_loggedIn)
            m_sessions.insert(m_session.cardID, m_session);
    }

    void resume(const QString &card)
    {
        m_session = m_sessions.value(card);
        m_loggedIn = true;
        m_journal.line({QStringLiteral("resume"), m_session.cardID, sessionNumber()});
    }

    template <typename F>
    void guarded(const QString &op, F &&body)
    {
        try {
            body();
        } catch (const DbError &error) {
            if (error.failure() == DbFailure::ConnectionLost) {
                // The network or the server went away before anything was
                // committed (a COMMIT without answer is in doubt, not this):
                // nothing was posted; the terminal starts a new session.
                refused(op, kNetwork);
                m_loggedIn = false;
                m_sessions.remove(m_session.cardID);
                // A terminal without network tries again after a moment, not
                // in a tight loop.
                QThread::msleep(250);
                return;
            }
            if (!error.isBusy()) {
                failed(op, error);
                return;
            }
            // Other terminals kept the card (the database) locked for the
            // whole wait: nothing was written and the session goes on. The
            // checker holds the attempt to that: no rows of it.
            refused(op, kBusy);
        } catch (const OutcomeUnknown &) {
            // A PIN change whose answer was lost, its outcome not found out:
            // either PIN may open the card now (the login tries both).
            refused(op, QStringLiteral("unknown"));
        } catch (const MessageError &error) {   // PasswordError
            failed(op, error);
        }
    }

    void failed(const QString &op, const MessageError &error)
    {
        m_journal.line({QStringLiteral("error"), op, JournalWriter::encode(error.message())});
        // Whatever the session was, start a new one.
        m_loggedIn = false;
        m_sessions.remove(m_session.cardID);
    }

    void refused(const QString &op, const QString &kind)
    {
        m_journal.line({QStringLiteral("refused"), op, kind});
    }

    // When the worker was told its posting stood (wall clock, so that a run's
    // postings line up with the moments of outside events such as a server lost).
    void postedAt(const QString &op)
    {
        m_journal.line({QStringLiteral("at"), op, QString::number(QDateTime::currentMSecsSinceEpoch())});
    }

    // Runs `post` through the ledger's posting attempt; when its COMMIT went
    // unanswered, the key is looked up (the sending session fenced first)
    // until the database answers, at most kResolveMs, and a posting found
    // there gives its outcome through `fromRecord`. nullopt: the operation
    // ended here, journalled: absent is a refusal (nothing posted); still
    // unknown ends the operation with "unresolved" (it may have posted) and
    // the session.
    template <typename Post, typename FromRecord>
    auto postOnce(const QString &op, const PostingIntent &intent, Post post, FromRecord fromRecord)
        -> std::optional<decltype(post())>
    {
        // The key goes into the journal before the posting is sent: whatever
        // happens next, the checker can ask the ledger for it.
        m_journal.line(
            {QStringLiteral("key"), op, intent.key, QString::number(QDateTime::currentMSecsSinceEpoch())});
        auto attempt = PostingAttempt::PostOrResolve(intent, post, int(kResolveMs));
        if (!attempt.inDoubt)
            return attempt.outcome;
        const KeyLookup &lookup = attempt.lookup;
        const char *state = lookup.state == KeyLookup::State::Posted      ? "posted"
                            : lookup.state == KeyLookup::State::NotPosted ? "absent"
                                                                          : "unknown";
        m_journal.line({QStringLiteral("indoubt"), op, intent.key, QString::fromLatin1(state)});
        switch (lookup.state) {
        case KeyLookup::State::Posted:
            return fromRecord(lookup.record);
        case KeyLookup::State::NotPosted:
            refused(op, kInDoubtAbsent);
            return std::nullopt;
        case KeyLookup::State::Unreachable:
            m_journal.line({QStringLiteral("unresolved"), op, intent.key});
            m_loggedIn = false;
            m_sessions.remove(m_session.cardID);
            return std::nullopt;
        }
        return std::nullopt;
    }

    void refused(const QString &op, const Refusal &refusal, const char *prefix = "")
    {
        refused(op, QLatin1String(prefix) + RefusalKind(refusal.code));
    }

    // ---------------------------------------------------------------- card login

    void login(const QString &card)
    {
        m_loggedIn = false;
        m_journal.line({QStringLiteral("begin"), QStringLiteral("login"), card});
        // One login window (three checks at most): the remembered password
        // first, then the other one, then the first again (other workers
        // change the password of the same card all the time).
        CardLoginAttempts attempts;
        const QString first = m_knownPin.value(card, kPinA);
        const QString second = first == kPinA ? kPinB : kPinA;
        for (const QString &pin : {first, second, first}) {
            if (!attempts.countClick()) {
                refused(QStringLiteral("login"), QStringLiteral("too-many-attempts"));
                return;
            }
            if (const std::optional<CardSession> session = CardLogin(card, pin)) {
                m_knownPin.insert(card, pin);
                // The main menu loads once per login.
                m_session = StartMenu(*session);
                m_loggedIn = true;
                m_journal.line({QStringLiteral("login"), m_session.cardID, sessionNumber()});
                return;
            }
        }
        refused(QStringLiteral("login"), QStringLiteral("wrong-password"));
    }

    // ---------------------------------------------------------------- withdrawal

    QString withdrawalInput()
    {
        static const QStringList quick{QStringLiteral("50"),  QStringLiteral("100"), QStringLiteral("200"),
                                       QStringLiteral("300"), QStringLiteral("400"), QStringLiteral("500"),
                                       QStringLiteral("1000"), QStringLiteral("2000")};
        static const QStringList odd{QStringLiteral("150"), QStringLiteral("250"),  QStringLiteral("120"),
                                     QStringLiteral("50.5"), QStringLiteral("0"),   QStringLiteral("-50"),
                                     QStringLiteral("."),    QStringLiteral("1.2.3"), QString(),
                                     QStringLiteral(" 100 ")};
        return chance() < 82 ? pickFrom(quick) : pickFrom(odd);
    }

    void withdraw()
    {
        const QString card = m_session.cardID;
        const QString input = withdrawalInput();
        const QString op = QStringLiteral("withdraw");
        m_journal.line({QStringLiteral("begin"), op, card, JournalWriter::encode(input), sessionNumber()});
        if (input.isEmpty()) {
            refused(op, kRequired);
            return;
        }
        // From the first check to the commit, the customer's pause left out.
        QElapsedTimer clock;
        clock.start();
        const WithdrawalCheck check = CheckWithdrawal(m_session, input);
        if (!check.accepted) {
            refused(op, check.refusal);
            return;
        }
        qint64 databaseNs = clock.nsecsElapsed();
        think();
        clock.restart();
        const std::optional<WithdrawalOutcome> posting = postOnce(
            op,
            PostingIntent{QString::fromLatin1(PostingKind::kWithdrawal), check.request.key, check.request.cardID,
                          -check.request.amount},
            [&] { return PostWithdrawal(m_session, check.request); },
            [&](const PostingRecord &record) { return PostedWithdrawal(m_session, check.request, record); });
        if (!posting)
            return;
        const WithdrawalOutcome &outcome = *posting;
        databaseNs += clock.nsecsElapsed();
        if (!outcome.posted) {
            refused(op, outcome.refusal, "late-");
            return;
        }
        m_session = outcome.session;
        m_journal.line({QStringLiteral("ok"), op, check.request.cardID, check.request.amount.toString(),
                        sessionNumber()});
        postedAt(op);
        m_journal.line({QStringLiteral("took"), op, QString::number(databaseNs / 1000)});
    }

    // ---------------------------------------------------------------- transfer

    void transfer(const QStringList &cards)
    {
        const QString card = m_session.cardID;
        QString target;
        const int t = chance();
        if (t < 6)
            target = card;
        else if (t < 11)
            target = kUnknownCard;
        else if (t < 14)
            target = QString();
        else
            target = pickFrom(otherCards(cards, card));
        if (t >= 14 && t < 18)
            target = QStringLiteral(" ") + target + QStringLiteral(" ");

        QString input;
        const int a = chance();
        if (a < 72)
            input = QString::number(std::uniform_int_distribution<int>(1, 50)(m_random) * 10);
        else if (a < 78)
            input = QStringLiteral("12.5");
        else if (a < 81)
            input = QStringLiteral("0");
        else if (a < 86)
            input = QStringLiteral("-20");
        else if (a < 90)
            input = QStringLiteral("abc");
        else if (a < 93)
            input = QString();
        else
            input = QStringLiteral("99999");

        const QString op = QStringLiteral("transfer");
        m_journal.line({QStringLiteral("begin"), op, card, JournalWriter::encode(input),
                        JournalWriter::encode(target.trimmed()), sessionNumber()});
        if (target.isEmpty() || input.isEmpty()) {
            refused(op, kRequired);
            return;
        }
        const TransferCheck check = CheckTransfer(m_session, target, input);
        if (!check.accepted) {
            refused(op, check.refusal);
            return;
        }
        think();
        const std::optional<TransferOutcome> posting = postOnce(
            op,
            PostingIntent{QString::fromLatin1(PostingKind::kTransfer), check.request.key, check.request.fromCard,
                          -check.request.amount},
            [&] { return PostTransfer(m_session, check.request); },
            [&](const PostingRecord &record) { return PostedTransfer(m_session, check.request, record); });
        if (!posting)
            return;
        const TransferOutcome &outcome = *posting;
        if (!outcome.posted) {
            refused(op, outcome.refusal, "late-");
            return;
        }
        m_session = outcome.session;
        m_journal.line({QStringLiteral("ok"), op, check.request.fromCard, check.request.amount.toString(),
                        sessionNumber(), check.request.toCard});
        postedAt(op);
    }

    // ---------------------------------------------------------------- counter deposit

    void deposit(const QStringList &cards)
    {
        QString card;
        const int c = chance();
        if (c < 5)
            card = kUnknownCard;
        else if (c < 8)
            card = QString();
        else
            card = pickFrom(cards);

        QString input;
        const int a = chance();
        if (a < 85)
            input = QString::number(std::uniform_int_distribution<int>(1, 12)(m_random) * 50);
        else if (a < 89)
            input = QStringLiteral("0.5");
        else if (a < 92)
            input = QStringLiteral("0");
        else if (a < 96)
            input = QStringLiteral("-100");
        else
            input = QStringLiteral(".");

        const QString op = QStringLiteral("deposit");
        m_journal.line({QStringLiteral("begin"), op, JournalWriter::encode(card), JournalWriter::encode(input),
                        JournalWriter::encode(m_manager)});
        if (card.isEmpty()) {
            refused(op, kRequired);
            return;
        }
        // The operator confirms ("您确认这次…"), then the window books.
        const QString key = NewPostingKey();
        const std::optional<DepositOutcome> posting = postOnce(
            op, PostingIntent{QString::fromLatin1(PostingKind::kDeposit), key, card, Money::parse(input).value_or(Money())},
            [&] { return BookCounterDeposit(card, input, m_manager, key); },
            [](const PostingRecord &record) { return PostedDeposit(record); });
        if (!posting)
            return;
        const DepositOutcome &outcome = *posting;
        if (!outcome.posted) {
            refused(op, outcome.refusal);
            return;
        }
        const std::optional<Money> amount = Money::parse(input);
        m_journal.line({QStringLiteral("ok"), op, card, amount ? amount->toString() : QStringLiteral("?"),
                        QStringLiteral("0"), JournalWriter::encode(m_manager)});
        postedAt(op);
    }

    // ---------------------------------------------------------------- PIN change

    void changePin()
    {
        const QString card = m_session.cardID;
        QString first = chance() < 50 ? kPinA : kPinB;
        QString second = first;
        const int k = chance();
        if (k < 8)
            first = second = first.left(5);
        else if (k < 16)
            second = first == kPinA ? kPinB : kPinA;

        const QString op = QStringLiteral("pin");
        m_journal.line({QStringLiteral("begin"), op, card});
        if (const Refusal refusal = CheckPinChange(first, second)) {
            refused(op, refusal);
            return;
        }
        think();
        ChangeCardPin(card, first);
        m_knownPin.insert(card, first);
        m_journal.line({QStringLiteral("ok"), op, card, QStringLiteral("0"), sessionNumber()});
    }

    QString sessionNumber() const { return QString::number(m_session.logInCount); }

    WorkerOptions m_options;
    JournalWriter m_journal;
    std::mt19937_64 m_random;
    QString m_manager;
    QHash<QString, QString> m_knownPin;
    CardSession m_session;   // this worker's terminal
    bool m_loggedIn = false;
    QHash<QString, CardSession> m_sessions;   // sessions left to be taken up again, by card (--logins 0)
};

} // namespace

QString RefusalKind(RefusalCode code)
{
    switch (code) {
    case RefusalCode::None:
        return QStringLiteral("none");
    case RefusalCode::WithdrawNotANumber:
    case RefusalCode::TransferNotANumber:
    case RefusalCode::DepositAmountInvalid:
        return QStringLiteral("not-a-number");
    case RefusalCode::WithdrawNegative:
    case RefusalCode::TransferNegative:
    case RefusalCode::DepositNegative:
        return QStringLiteral("negative");
    case RefusalCode::WithdrawOverBalance:
    case RefusalCode::TransferOverBalance:
        return QStringLiteral("balance");
    case RefusalCode::WithdrawNotMultiple:
        return QStringLiteral("multiple-of-50");
    case RefusalCode::WithdrawSessionLimit:
        return QStringLiteral("session-limit");
    case RefusalCode::WithdrawDayLimit:
        return QStringLiteral("day-limit");
    case RefusalCode::TransferOwnCard:
        return QStringLiteral("own-card");
    case RefusalCode::TransferUnknownCard:
    case RefusalCode::DepositCardUnknown:
        return QStringLiteral("unknown-card");
    case RefusalCode::DepositTooLarge:
    case RefusalCode::TransferTooLarge:
        return QStringLiteral("too-large");
    case RefusalCode::PinWrongLength:
        return QStringLiteral("pin-length");
    case RefusalCode::PinMismatch:
        return QStringLiteral("pin-mismatch");
    case RefusalCode::MonthMissing:
        return QStringLiteral("month-missing");
    case RefusalCode::MonthInvalid:
        return QStringLiteral("month-invalid");
    case RefusalCode::LoginFailed:
        return QStringLiteral("wrong-password");
    case RefusalCode::LoginTooManyAttempts:
        return QStringLiteral("too-many-attempts");
    }
    return QStringLiteral("other:%1").arg(int(code));
}

int RunWorker(const WorkerOptions &options)
{
    // A worker never outlives its run: it ends with its parent, however the
    // parent ended.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 5;
    Platform::SetAppFolderOverride(options.folder);
    // A worker must never end silently: a missing database (the location
    // prompt has no handler here) is reported and ends the worker as a fault.
    Platform::SetEndProgramHandler([](int code) {
        std::fflush(stdout);
        std::fprintf(stderr, "corvan-stress worker: the program was ended (code %d)\n", code);
        std::_Exit(4);
    });
    // A terminal whose server cannot be reached (its network is down) waits
    // for it instead of asking for another location: the prompt answers with
    // the stored location again after a pause, for at most 60 s in all; then
    // the worker ends as a fault.
    struct Wait {
        QElapsedTimer episode;    // since the prompt was first asked this time
        QElapsedTimer lastAsked;  // a pause of more than 5 s starts a new episode
    };
    auto wait = std::make_shared<Wait>();
    Platform::SetLocationPrompt([wait](const QString &, const QString &, const QString &) -> std::optional<QString> {
        const QString location = ReadSetting(QStringLiteral("DataBaseFilePath"));
        if (!EngineFor(location).reopensLostSession())
            return std::nullopt;
        if (!wait->lastAsked.isValid() || wait->lastAsked.elapsed() > 5000)
            wait->episode.start();
        if (wait->episode.elapsed() > 60000)
            return std::nullopt;
        QThread::msleep(500);
        wait->lastAsked.start();
        return location;
    });
    Platform::SetLocationNotice([](const QString &) {});
    Worker worker(options);
    return worker.run();
}

} // namespace Stress
