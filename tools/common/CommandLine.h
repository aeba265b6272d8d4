#pragma once
// What the command-line tools share about their options.

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace ToolCommandLine {

// The one-line reason why `parser.parse(args)` refused `args`: "unknown
// option -v" with the word as it was typed (the parser reports names without
// their dashes, and "-xy" as x and y), or the parser's own text.
QString Problem(const QCommandLineParser &parser, const QStringList &args);

// "MAJOR.MINOR.PATCH" of this build.
QString Version();

} // namespace ToolCommandLine
