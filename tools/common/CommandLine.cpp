/*
 * Turns a failed command-line parse into one short line of text, naming the offending option as
 * the user typed it, and formats the build's version number.
 */
#include "tools/common/CommandLine.h"

#include <QCommandLineParser>

namespace ToolCommandLine {

namespace {

QString typedOption(const QStringList &args, const QString &name)
{
    // The first argument is the program's own name and is skipped.
    for (const QString &arg : args.mid(1)) {
        if (arg == QLatin1String("--"))
            break;
        if (arg.startsWith(QLatin1String("--"))) {
            // The value is cut off before comparing, so "--size=9" matches "size" and is shown as
            // "--size".
            if (arg.mid(2).section(QLatin1Char('='), 0, 0) == name)
                return arg.section(QLatin1Char('='), 0, 0);
        } else if (arg.startsWith(QLatin1Char('-')) && name.size() == 1 && arg.mid(1).contains(name)) {
            return arg;
        }
    }
    // Reached when no argument matches; the dashes are then chosen by the name's length.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

QString Problem(const QCommandLineParser &parser, const QStringList &args)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option %1").arg(typedOption(args, unknown.constFirst()));
    QString problem = parser.errorText();
    if (problem.endsWith(QLatin1Char('.')))
        problem.chop(1);
    return problem;
}

QString Version()
{
    return QStringLiteral("%1.%2.%3").arg(CORVAN_VERSION_MAJOR).arg(CORVAN_VERSION_MINOR).arg(CORVAN_VERSION_PATCH);
}

} // namespace ToolCommandLine
