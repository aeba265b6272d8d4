// corvan-stress: runs worker processes against one database file and checks the
// ledger's invariants afterwards (or, with --check, checks a file on its own).

#include "Checker.h"
#include "Options.h"
#include "Runner.h"
#include "Worker.h"

#include "tools/common/CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(ToolCommandLine::Version());

    QTextStream err(stderr);
    Stress::CommandLine commandLine;
    const QString problem = Stress::ParseCommandLine(QCoreApplication::arguments(), commandLine);
    if (!problem.isEmpty()) {
        err << "corvan-stress: " << problem << '\n';
        return 2;
    }
    switch (commandLine.request) {
    case Stress::Request::Help:
        QTextStream(stdout) << Stress::Usage();
        return 0;
    case Stress::Request::HelpMan:
        QTextStream(stdout) << Stress::ManSections();
        return 0;
    case Stress::Request::Version:
        QTextStream(stdout) << "corvan-stress " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    case Stress::Request::Worker:
        return Stress::RunWorker(commandLine.worker);
    case Stress::Request::Run:
        break;
    }
    const Stress::Options &options = commandLine.options;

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
        if (!options.events.isEmpty()) {
            for (const QString &line : Stress::OutageFigures(report, options.events))
                out << line << '\n';
        }
        out << report.rowsChecked << " rows checked, " << report.violations.size() << " violations\n";
        return report.violations.isEmpty() ? 0 : 1;
    }

    Stress::Runner::HandleStopSignals();
    if (options.versus.isEmpty()) {
        Stress::Runner runner(options);
        return runner.run();
    }
    // Both databases in turn, so that a busy moment of the machine falls on
    // both alike; each run reports as it would alone.
    QList<Stress::RunFigures> figures;
    int worst = 0;
    for (int round = 0; round < options.rounds; ++round) {
        for (const QString &database : {options.database, options.versus}) {
            Stress::Options one = options;
            one.database = database;
            Stress::Runner runner(one);
            const int code = runner.run();
            worst = qMax(worst, code);
            if (Stress::Runner::StopSignalled())
                return code;
            if (code == 2)
                return 2;
            figures.append(runner.figures());
        }
    }
    QTextStream out(stdout);
    out << Stress::SideBySide(figures);
    return worst;
}
