// corvan-stress: runs worker processes against one database file and checks the
// ledger's invariants afterwards (or, with --check, checks a file on its own).

#include "Checker.h"
#include "Options.h"
#include "Runner.h"
#include "Worker.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    QTextStream err(stderr);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << Stress::Usage();
        return 0;
    }

    Stress::Options options;
    Stress::WorkerOptions workerOptions;
    bool isWorker = false;
    const QString problem = Stress::ParseOptions(args, options, isWorker, workerOptions);
    if (!problem.isEmpty()) {
        err << "corvan-stress: " << problem << '\n' << Stress::Usage();
        return 2;
    }

    if (isWorker)
        return Stress::RunWorker(workerOptions);

    if (options.checkOnly) {
        Stress::RunRecord run;
        if (!options.journals.isEmpty()) {
            QString error;
            if (!Stress::ReadRunRecord(options.journals, run, error)) {
                err << "corvan-stress: " << error << '\n';
                return 2;
            }
        }
        const Stress::CheckReport report =
            Stress::CheckDatabase(options.database, options.journals.isEmpty() ? nullptr : &run);
        QTextStream out(stdout);
        Stress::PrintReport(report, out);
        if (!report.fatal.isEmpty())
            return 2;
        out << report.rowsChecked << " rows checked, " << report.violations.size() << " violations\n";
        return report.violations.isEmpty() ? 0 : 1;
    }

    Stress::Runner runner(options);
    return runner.run();
}
