#include "backoffice/InDoubtWait.h"

#include "ledger/InDoubtResolver.h"
#include "ui/Messages.h"

#include <QCoreApplication>

#include <QPointer>
#include <QProgressDialog>
#include <QThreadPool>

void AwaitInDoubt(QWidget *parent, PostingAttempt *attempt, std::function<void(const KeyLookup &)> done)
{
    auto *box = new QProgressDialog(parent);
    box->setObjectName(QStringLiteral("InDoubtWait"));
    box->setWindowTitle(QStringLiteral("请稍候"));
    box->setCancelButton(nullptr);
    box->setRange(0, 0);   // busy: the time left is in the text
    box->setMinimumDuration(0);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    box->setLabelText(InDoubtWaitCaption(InDoubtWaitSeconds()));
    QObject::connect(attempt, &PostingAttempt::secondsLeft, box,
                     [box](int seconds) { box->setLabelText(InDoubtWaitCaption(seconds)); });
    QObject::connect(attempt, &PostingAttempt::resolved, box, [box, done = std::move(done)](const KeyLookup &lookup) {
        box->close();
        if (done)
            done(lookup);
    });
    box->show();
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
