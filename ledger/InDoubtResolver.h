#pragma once
// Finds out what became of a posting whose COMMIT went unanswered, without
// blocking the window that waits for it: each attempt opens a connection of
// its own in a thread of its own, fences the server session that sent the
// COMMIT and looks the key up; between attempts the seconds left are counted
// down. The first answer (posted / not posted) ends the wait; when the time
// is up without one, the outcome is given as not known.

#include "ledger/InDoubt.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

class InDoubtResolver : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InDoubtResolver)

public:
    InDoubtResolver(const InDoubtPosting &posting, int waitSeconds, QObject *parent = nullptr);
    ~InDoubtResolver() override;

    void start();
    bool isRunning() const;

signals:
    void secondsLeft(int seconds);
    // Once per start().
    void resolved(const KeyLookup &lookup);

private:
    void attempt();
    void attemptDone(const KeyLookup &lookup);
    void finish(const KeyLookup &lookup);
    int remaining() const;

    InDoubtPosting m_posting;
    int m_waitSeconds;
    QElapsedTimer m_clock;
    QTimer *m_countdown;
    QString m_lastReason;
    bool m_running = false;
    bool m_attempting = false;
};
