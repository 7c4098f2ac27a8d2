#pragma once
// The common behaviour of every program's options around a
// QCommandLineParser: -h and --help print the program's usage on standard
// output, an unknown option or a missing value is refused with one line
// naming it followed by the usage on standard error.  Parsing happens before
// any application object exists, so neither needs a display.
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace platform {

// Adds -h/--help, parses args (args[0] is the program) and returns -1 to go
// on, or the exit status the program ends with (0 after the usage, 2 after
// a refusal).  Single-dash words are options of their own ("-r", "-activex"),
// never bundles of letters.
inline int ParseProgramOptions(QCommandLineParser& parser, const QStringList& args, const char* program,
                               const char* usage) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
    const bool parsed = parser.parse(args);
    // Help wins over refusals, as a user asking for it wants to read it.
    if (parser.isSet("help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (parsed) return -1;
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // Name the word as it was written, dashes and all.
        QString word = "-" + unknown.first();
        for (int i = 1; i < args.size(); ++i) {
            const QString& a = args[i];
            if (!a.startsWith('-')) continue;
            QString name = a.mid(a.startsWith("--") ? 2 : 1);
            name = name.left(name.indexOf('=') < 0 ? name.size() : name.indexOf('='));
            if (name == unknown.first()) {
                word = a.left(a.indexOf('=') < 0 ? a.size() : a.indexOf('='));
                break;
            }
        }
        std::fprintf(stderr, "%s: unknown option %s\n%s", program, qPrintable(word), usage);
    } else {
        std::fprintf(stderr, "%s: %s\n%s", program, qPrintable(parser.errorText()), usage);
    }
    return 2;
}

inline QStringList ArgumentList(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

}  // namespace platform
