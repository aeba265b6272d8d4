/*
 * Settles postings of unknown outcome in two ways. AwaitInDoubt() journals the posting, has a
 * resolver look up its key behind a modal box and clears the entry once the answer is known.
 * Entries still in the journal are taken up by ReportPendingInDoubt(), which asks on a pool thread
 * and reports on the GUI thread.
 */
#include "backoffice/InDoubtWait.h"

#include "ledger/InDoubtResolver.h"
#include "ui/modFunction.h"

#include <QCoreApplication>

#include <QPointer>
#include <QProgressDialog>
#include <QThreadPool>

void AwaitInDoubt(QWidget *parent, const InDoubtPosting &posting, std::function<void(const KeyLookup &)> done)
{
    // Journalled before the lookup starts, so that the entry is there if the program ends during
    // the wait. A failed write is logged and the lookup goes on.
    const QString journalError = JournalInDoubt(posting);
    if (!journalError.isEmpty())
        qWarning("corvan: the posting %s could not be written into the journal: %s", qPrintable(posting.key),
                 qPrintable(journalError));
    auto *box = new QProgressDialog(parent);
    box->setObjectName(QStringLiteral("InDoubtWait"));
    box->setWindowTitle(QStringLiteral("请稍候"));
    box->setCancelButton(nullptr);
    box->setRange(0, 0);   // busy: the time left is in the text
    box->setMinimumDuration(0);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    box->setLabelText(InDoubtWaitCaption(InDoubtWaitSeconds()));
    auto *resolver = new InDoubtResolver(posting.location, posting.key, InDoubtWaitSeconds(), box);
    QObject::connect(resolver, &InDoubtResolver::secondsLeft, box,
                     [box](int seconds) { box->setLabelText(InDoubtWaitCaption(seconds)); });
    // This function returns while the lookup still runs, so the lambda keeps its own copy of the
    // key and takes over `done`.
    QObject::connect(resolver, &InDoubtResolver::resolved, box,
                     [box, key = posting.key, done = std::move(done)](const KeyLookup &lookup) {
                         if (lookup.state != KeyLookup::State::Unreachable)
                             ForgetInDoubt(key);
                         // Closed first, so that nothing `done` shows comes up behind the modal
                         // box. Deletion waits for the event loop, so the captures still hold.
                         box->close();
                         if (done)
                             done(lookup);
                     });
    box->show();
    // Started last, when both signals are connected and no answer can be missed.
    resolver->start();
}

bool ReportPendingInDoubt()
{
    if (PendingInDoubt().isEmpty())
        return false;
    QThreadPool::globalInstance()->start([] {
        const QList<InDoubtResolution> resolutions = ResolvePendingInDoubt();
        // Widgets belong to the GUI thread; the queued call runs the lambda there, in the
        // application object's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [resolutions] {
                const QString report = InDoubtReport(resolutions);
                if (!report.isEmpty())
                    ShowMessage(report, kMsgInfo);
            },
            Qt::QueuedConnection);
    });
    // True means that a lookup was begun; an empty report still shows no message.
    return true;
}
