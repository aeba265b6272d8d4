#include "Options.h"

namespace Stress {

namespace {

bool takeValue(const QStringList &args, qsizetype &i, const QString &name, QString &value)
{
    const QString arg = args.at(i);
    if (arg == name) {
        if (i + 1 >= args.size())
            return false;
        value = args.at(++i);
        return true;
    }
    value = arg.mid(name.size() + 1);
    return true;
}

} // namespace

QString Usage()
{
    return QStringLiteral(
        "usage: corvan-stress DB [--workers N] [--seconds S] [--operations N] [--kills K]\n"
        "                        [--seed N] [--mode plain|kill|both] [--cards N]\n"
        "                        [--group-seconds S] [--think-ms N] [--keep]\n"
        "       corvan-stress --check DB [--journals WORKFOLDER]\n"
        "Runs worker processes against DB (created and seeded when missing), then checks\n"
        "the ledger; the last line is \"N operations, R refusals, K kills, V violations\".\n"
        "Without --seconds/--operations a short run of both modes (about 25 s) is made.\n"
        "--keep keeps the work folder (journals, run.txt); --check --journals checks a\n"
        "database again together with the journals of such a folder.\n");
}

QString ParseOptions(const QStringList &args, Options &options, bool &isWorker, WorkerOptions &worker)
{
    isWorker = args.contains(QStringLiteral("--worker"));
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        QString value;
        auto need = [&]() { return takeValue(args, i, name, value); };
        auto toInt = [&](int &target, int minimum) {
            bool ok = false;
            const int v = value.toInt(&ok);
            if (!ok || v < minimum)
                return false;
            target = v;
            return true;
        };
        auto toDouble = [&](double &target, double minimum) {
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (!ok || v < minimum)
                return false;
            target = v;
            return true;
        };
        const QString bad = QStringLiteral("bad value for %1: %2");

        if (name == QLatin1String("--worker")) {
            continue;
        } else if (isWorker) {
            // Hidden options, written by the parent only.
            if (!need())
                return QStringLiteral("missing value for %1").arg(name);
            bool ok = true;
            if (name == QLatin1String("--folder")) worker.folder = value;
            else if (name == QLatin1String("--journal")) worker.journal = value;
            else if (name == QLatin1String("--stop-file")) worker.stopFile = value;
            else if (name == QLatin1String("--index")) ok = toInt(worker.worker, 0);
            else if (name == QLatin1String("--incarnation")) ok = toInt(worker.incarnation, 0);
            else if (name == QLatin1String("--seed")) worker.seed = value.toULongLong(&ok);
            else if (name == QLatin1String("--operations")) worker.operations = value.toLongLong(&ok);
            else if (name == QLatin1String("--epoch-ms")) worker.epochMs = value.toLongLong(&ok);
            else if (name == QLatin1String("--cards")) ok = toInt(worker.cardsPerGroup, 1);
            else if (name == QLatin1String("--groups")) ok = toInt(worker.groups, 1);
            else if (name == QLatin1String("--group-seconds")) ok = toDouble(worker.groupSeconds, 0.01);
            else if (name == QLatin1String("--think-ms")) ok = toInt(worker.thinkMs, 0);
            else return QStringLiteral("unknown worker option %1").arg(arg);
            if (!ok)
                return bad.arg(name, value);
        } else if (name == QLatin1String("--check")) {
            if (!need())
                return QStringLiteral("--check needs a database file");
            options.checkOnly = true;
            options.database = value;
        } else if (name == QLatin1String("--journals")) {
            if (!need())
                return QStringLiteral("--journals needs a folder");
            options.journals = value;
        } else if (name == QLatin1String("--keep")) {
            options.keepWork = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            if (!need())
                return QStringLiteral("missing value for %1").arg(name);
            if (name == QLatin1String("--workers")) {
                if (!toInt(options.workers, 1))
                    return bad.arg(name, value);
            } else if (name == QLatin1String("--seconds")) {
                double s = 0;
                if (!toDouble(s, 0.1))
                    return bad.arg(name, value);
                options.seconds = s;
            } else if (name == QLatin1String("--operations")) {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!ok || n < 0)
                    return bad.arg(name, value);
                options.operations = n;
            } else if (name == QLatin1String("--kills")) {
                int k = 0;
                if (!toInt(k, 0))
                    return bad.arg(name, value);
                options.kills = k;
            } else if (name == QLatin1String("--seed")) {
                bool ok = false;
                options.seed = value.toULongLong(&ok);
                if (!ok)
                    return bad.arg(name, value);
                options.seedGiven = true;
            } else if (name == QLatin1String("--mode")) {
                if (value != QLatin1String("plain") && value != QLatin1String("kill") && value != QLatin1String("both"))
                    return bad.arg(name, value);
                options.mode = value;
            } else if (name == QLatin1String("--cards")) {
                if (!toInt(options.cardsPerGroup, 2))
                    return bad.arg(name, value);
            } else if (name == QLatin1String("--group-seconds")) {
                if (!toDouble(options.groupSeconds, 0.05))
                    return bad.arg(name, value);
            } else if (name == QLatin1String("--think-ms")) {
                if (!toInt(options.thinkMs, 0))
                    return bad.arg(name, value);
            } else {
                return QStringLiteral("unknown option %1").arg(arg);
            }
        } else {
            if (!options.database.isEmpty())
                return QStringLiteral("more than one database given: %1").arg(arg);
            options.database = arg;
        }
    }
    if (isWorker) {
        if (worker.folder.isEmpty() || worker.journal.isEmpty() || worker.stopFile.isEmpty())
            return QStringLiteral("worker without --folder, --journal or --stop-file");
        return {};
    }
    if (options.database.isEmpty())
        return QStringLiteral("no database file given");
    if (!options.journals.isEmpty() && !options.checkOnly)
        return QStringLiteral("--journals belongs to --check");
    return {};
}

} // namespace Stress
