#include "Options.h"

#include "tools/common/CommandLine.h"
#include "data/engines/ServerLocation.h"
#include "tools/common/Manual.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>

namespace Stress {

namespace {

// Declared without a general body, so a number() call with a type that has no specialization below
// fails to build instead of converting wrongly. In the specializations Qt clears `ok` for text
// that is no number and for values outside the type's range.
template <typename T>
T convert(const QString &text, bool *ok);
template <>
int convert<int>(const QString &text, bool *ok) { return text.toInt(ok); }
template <>
qint64 convert<qint64>(const QString &text, bool *ok) { return text.toLongLong(ok); }
template <>
quint64 convert<quint64>(const QString &text, bool *ok) { return text.toULongLong(ok); }
template <>
double convert<double>(const QString &text, bool *ok) { return text.toDouble(ok); }

// Reads option values into their targets, each against its lower bound; keeps
// the first refusal and leaves a target unchanged when its option is absent.
class ValueReader final
{
public:
    // Keeps a reference to the parser, which must outlive the reader; both callers use a reader
    // only while their parser argument is alive.
    explicit ValueReader(const QCommandLineParser &parser) : m_parser(parser) {}

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString problem() const { return m_problem; }

    void text(const QString &name, QString &target)
    {
        if (isSet(name))
            target = m_parser.value(name);
    }
    // True only when a value was stored. An absent option and a refused value both give false, so
    // a caller tells them apart through problem(), usually once after a whole series of reads.
    template <typename T>
    bool number(const QString &name, T minimum, T &target)
    {
        if (!isSet(name))
            return false;
        bool ok = false;
        const T v = convert<T>(m_parser.value(name), &ok);
        // Written as a negated comparison so that "nan" is refused as well: NaN converts
        // successfully to a double, but `v >= minimum` is false for it, where `v < minimum` would
        // let it pass.
        if (!ok || !(v >= minimum)) {
            // Later refusals do not overwrite the first, so the user sees the leftmost problem in
            // the order of the reads, not in the order typed.
            if (m_problem.isEmpty())
                m_problem = QStringLiteral("bad value for --%1: %2").arg(name, m_parser.value(name));
            return false;
        }
        target = v;
        return true;
    }
    // Overload for options whose absence matters. It reads into a plain T first, which selects the
    // overload above, and fills the optional only on success; planPhases() can then tell "not
    // given" from a given zero.
    template <typename T>
    void number(const QString &name, T minimum, std::optional<T> &target)
    {
        T v{};
        if (number(name, minimum, v))
            target = v;
    }

private:
    const QCommandLineParser &m_parser;
    QString m_problem;
};

// Builds an option that takes a value. Without a value name, QCommandLineOption would treat it as
// a plain switch and leave the value behind as a positional argument.
QCommandLineOption valued(const char *name, const char *valueName, bool hidden = false)
{
    QCommandLineOption option(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName));
    if (hidden)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// The options a person types, for the parser, --help and the man page alike.
struct OptionHelp {
    const char *names;  // "h,help": the short name first
    const char *value;  // the value's name as the synopsis writes it, or nullptr
    const char *help;   // nullptr: not shown
};

const OptionHelp kParentOptions[] = {
    {"workers", "N", "Worker processes (default 8)."},
    {"seconds", "S", "Length of the whole run; both modes share it."},
    {"operations", "N", "Operations in all (plain mode)."},
    {"kills", "K", "Workers killed with SIGKILL in all (kill mode); each is started again."},
    {"seed", "N", "Seed of the random choices, to repeat a run."},
    {"mode", "MODE", "plain, kill or both (default both): which modes to run."},
    {"cards", "N", "Cards played at any one moment (default 6, at least 2)."},
    {"group-seconds", "S", "The workers move on to the next cards this often (default 1)."},
    {"think-ms", "N", "At most this pause between a check and its posting (default 3)."},
    {"logins", "PERCENT",
     "The share of steps that log in again (default 10; each login hashes a PIN,\n"
     "so a low share measures the database rather than the hashing)."},
    {"keep", nullptr, "Keeps the work folder (journals, run.txt)."},
    {"hosts", "N",
     "With --netns: runs worker i in the network namespace PREFIX<i mod N>\n"
     "(terminals on separate hosts; scripts/stress-hosts.sh makes them, with\n"
     "delay, jitter and network partitions, and runs this). A posting whose\n"
     "COMMIT went unanswered is looked up by its key; the report gives how many\n"
     "were in doubt and what became of them."},
    {"netns", "PREFIX", "The names of the network namespaces of --hosts, before the number."},
    {"events", "FILE",
     "Moments at which a database server was taken away, one a line:\n"
     "\"loss EPOCH-MS SERVER HOW\" (scripts/failover-hosts.sh writes them while it kills\n"
     "or cuts off the primary of a cluster). The report then gives, for each loss, the\n"
     "time to the first posting a worker was told stood after it and the postings per\n"
     "second in the 10 s before and after, and the median and worst of those times."},
    {"versus", "DB2",
     "The same run on DB2 too (a file or a server location), DB and DB2 taken in\n"
     "turn (--rounds times each), then each one's figures side by side: postings per\n"
     "second, the withdrawals' p50 and p99, the workers' and the server's CPU, round\n"
     "trips per posting."},
    {"rounds", "N", "With --versus: how many runs on each database (default 3)."},
    {"answer-seconds", "S",
     "How long a worker awaits a server's answer before it cuts the connection\n"
     "(default 15); a posting whose COMMIT is then unanswered is in doubt and\n"
     "resolved by its key."},
    {"check", "DB", "Only checks the ledger of DB (a file or a server location)."},
    {"journals", "WORKFOLDER",
     "With --check: checks the database again together with the journals of a\n"
     "work folder kept by --keep."},
    {"h,help", nullptr, "Prints this text and exits."},
    {"version", nullptr, "Prints the version and exits."},
    // The man page's own sections, made from this table (packaging/man/).
    {"help-man", nullptr, nullptr},
};

QStringList namesOf(const OptionHelp &option)
{
    return QString::fromLatin1(option.names).split(QLatin1Char(','));
}

QList<ToolManual::Entry> optionEntries()
{
    QList<ToolManual::Entry> entries;
    for (const OptionHelp &option : kParentOptions) {
        if (!option.help)
            continue;
        QStringList typed;
        for (const QString &name : namesOf(option))
            typed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString term = typed.join(QStringLiteral(", "));
        if (option.value)
            term += QLatin1Char(' ') + QLatin1String(option.value);
        entries.append({term, QString::fromLatin1(option.help)});
    }
    return entries;
}

// The synopsis: a run, the checker, help and version.
QStringList synopsisLines()
{
    return {
        QStringLiteral("corvan-stress DB [--workers N] [--seconds S] [--operations N] [--kills K]"),
        QStringLiteral("                 [--seed N] [--mode plain|kill|both] [--cards N]"),
        QStringLiteral("                 [--group-seconds S] [--think-ms N] [--logins PERCENT] [--keep]"),
        QStringLiteral("                 [--hosts N --netns PREFIX] [--events FILE] [--answer-seconds S]"),
        QStringLiteral("                 [--versus DB2 [--rounds N]]"),
        QStringLiteral("corvan-stress --check DB [--journals WORKFOLDER [--events FILE]]"),
        QStringLiteral("corvan-stress --help | --version"),
    };
}

void addParentOptions(QCommandLineParser &parser)
{
    for (const OptionHelp &option : kParentOptions) {
        parser.addOption(option.value ? QCommandLineOption(namesOf(option), QString(), QLatin1String(option.value))
                                      : QCommandLineOption(namesOf(option), QString()));
    }
}

// The hidden options that the parent writes for each worker process.
void addWorkerOptions(QCommandLineParser &parser)
{
    // The switch has to be registered too, although it was already found in the raw arguments;
    // otherwise parse() would refuse it as unknown.
    parser.addOption(QCommandLineOption(QStringLiteral("worker"), QString()));
    for (const char *name : {"folder", "journal", "stop-file", "index", "incarnation", "seed", "operations",
                             "epoch-ms", "cards", "groups", "group-seconds", "think-ms", "logins"})
        parser.addOption(valued(name, "VALUE", true));
}

QString readRunValues(const QCommandLineParser &parser, Options &options)
{
    ValueReader read(parser);
    read.number(QStringLiteral("workers"), 1, options.workers);
    read.number(QStringLiteral("seconds"), 0.1, options.seconds);
    read.number(QStringLiteral("operations"), qint64(0), options.operations);
    read.number(QStringLiteral("kills"), 0, options.kills);
    options.seedGiven = read.number(QStringLiteral("seed"), quint64(0), options.seed);
    read.number(QStringLiteral("cards"), 2, options.cardsPerGroup);
    read.number(QStringLiteral("group-seconds"), 0.05, options.groupSeconds);
    read.number(QStringLiteral("think-ms"), 0, options.thinkMs);
    read.number(QStringLiteral("logins"), 0, options.loginPercent);
    if (options.loginPercent > 100)
        return QStringLiteral("bad value for --logins: %1 (a percentage)").arg(options.loginPercent);
    read.number(QStringLiteral("hosts"), 1, options.hosts);
    read.number(QStringLiteral("answer-seconds"), 1, options.answerSeconds);
    options.versus = parser.value(QStringLiteral("versus"));
    options.rounds = options.versus.isEmpty() ? 1 : 3;
    read.number(QStringLiteral("rounds"), 1, options.rounds);
    if (!read.problem().isEmpty())
        return read.problem();
    options.netns = parser.value(QStringLiteral("netns"));
    if ((options.hosts > 0) != !options.netns.isEmpty())
        return QStringLiteral("--hosts and --netns go together");
    // The prefix becomes part of a namespace name: letters, digits, "-" and "_".
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]{1,10}$"));
    if (!options.netns.isEmpty() && !plainName.match(options.netns).hasMatch())
        return QStringLiteral("bad value for --netns: %1").arg(options.netns);

    const QString mode = parser.value(QStringLiteral("mode"));
    if (parser.isSet(QStringLiteral("mode"))) {
        if (mode != QLatin1String("plain") && mode != QLatin1String("kill") && mode != QLatin1String("both"))
            return QStringLiteral("bad value for --mode: %1").arg(mode);
        options.mode = mode;
    }
    return {};
}

QString readParent(const QCommandLineParser &parser, Options &options)
{
    const QStringList databases = parser.positionalArguments();
    if (databases.size() > 1)
        return QStringLiteral("more than one database given: %1").arg(DisplayLocation(databases.at(1)));
    if (parser.isSet(QStringLiteral("check"))) {
        if (!databases.isEmpty())
            return QStringLiteral("more than one database given: %1").arg(DisplayLocation(databases.constFirst()));
        options.checkOnly = true;
        options.database = parser.value(QStringLiteral("check"));
    } else if (!databases.isEmpty()) {
        options.database = databases.constFirst();
    }
    options.journals = parser.value(QStringLiteral("journals"));
    options.events = parser.value(QStringLiteral("events"));
    options.keepWork = parser.isSet(QStringLiteral("keep"));
    if (const QString problem = readRunValues(parser, options); !problem.isEmpty())
        return problem;
    if (options.database.isEmpty())
        return QStringLiteral("no database file given");
    if (!options.journals.isEmpty() && !options.checkOnly)
        return QStringLiteral("--journals belongs to --check");
    if (!options.events.isEmpty() && options.checkOnly && options.journals.isEmpty())
        return QStringLiteral("--events needs the journals of a run (--journals)");
    return {};
}

// Reads what startWorker() wrote. Its bounds for cards and group-seconds are looser than the
// parent's, which has already applied the stricter ones.
QString readWorker(const QCommandLineParser &parser, WorkerOptions &worker)
{
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unknown worker argument %1").arg(parser.positionalArguments().constFirst());
    ValueReader read(parser);
    read.text(QStringLiteral("folder"), worker.folder);
    read.text(QStringLiteral("journal"), worker.journal);
    read.text(QStringLiteral("stop-file"), worker.stopFile);
    read.number(QStringLiteral("index"), 0, worker.worker);
    read.number(QStringLiteral("incarnation"), 0, worker.incarnation);
    read.number(QStringLiteral("seed"), quint64(0), worker.seed);
    // The lowest qint64 as bound accepts every value, because -1 is meaningful here: it means
    // working until stopped.
    read.number(QStringLiteral("operations"), std::numeric_limits<qint64>::min(), worker.operations);
    read.number(QStringLiteral("epoch-ms"), std::numeric_limits<qint64>::min(), worker.epochMs);
    read.number(QStringLiteral("cards"), 1, worker.cardsPerGroup);
    read.number(QStringLiteral("groups"), 1, worker.groups);
    read.number(QStringLiteral("group-seconds"), 0.01, worker.groupSeconds);
    read.number(QStringLiteral("think-ms"), 0, worker.thinkMs);
    read.number(QStringLiteral("logins"), 0, worker.loginPercent);
    if (!read.problem().isEmpty())
        return read.problem();
    // These three have no default. The worker needs its program folder, a place to write its
    // journal and the file that tells it to end.
    if (worker.folder.isEmpty() || worker.journal.isEmpty() || worker.stopFile.isEmpty())
        return QStringLiteral("worker without --folder, --journal or --stop-file");
    return {};
}

} // namespace

QString Usage()
{
    const QStringList lines = synopsisLines();
    QString text = QStringLiteral("usage: ") + lines.constFirst() + QLatin1Char('\n');
    for (const QString &line : lines.mid(1))
        text += QStringLiteral("       ") + line + QLatin1Char('\n');
    text += QStringLiteral(
        "Runs worker processes against DB (created and seeded when missing), then checks\n"
        "the ledger; DB is a file or postgresql://[user@]host[:port][,host[:port]...]/dbname\n"
        "(an empty server database gets the tables; of several servers the one libpq\n"
        "reaches, a standby refused). The run reports postings per second and the\n"
        "withdrawals' latency from check to commit; its last line is\n"
        "\"N operations, R refusals, K kills, V violations\".\n"
        "Without --seconds/--operations a short run of both modes (about 25 s) is made.\n"
        "SIGTERM or SIGINT ends every worker, then the run (exit 143 / 130, no check).\n"
        "\nOptions:\n");
    return text + ToolManual::HelpList(optionEntries());
}

QString ManSections()
{
    return ToolManual::RoffSynopsis(synopsisLines()) + ToolManual::RoffEntries(QStringLiteral("OPTIONS"), optionEntries());
}

QString ParseCommandLine(const QStringList &args, CommandLine &result)
{
    // The parent starts its workers with --worker and their own options; a
    // person never types those.
    const bool isWorker = args.mid(1).contains(QStringLiteral("--worker"));
    QCommandLineParser parser;
    if (isWorker)
        addWorkerOptions(parser);
    else
        addParentOptions(parser);
    if (!parser.parse(args))
        return ToolCommandLine::Problem(parser, args) + (isWorker ? QString() : QStringLiteral(" (see --help)"));

    if (isWorker) {
        result.request = Request::Worker;
        return readWorker(parser, result.worker);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        result.request = Request::Help;
        return {};
    }
    if (parser.isSet(QStringLiteral("help-man"))) {
        result.request = Request::HelpMan;
        return {};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.request = Request::Version;
        return {};
    }
    result.request = Request::Run;
    return readParent(parser, result.options);
}

} // namespace Stress
