/*
 * Turns the program's arguments into a request to run, to print help or the version, or to report
 * a mistake, and prints the answer to the last three. The arguments are decoded first, then read
 * into a CommandLine, which Answer prints and turns into an exit status. Reading neither prints
 * nor ends the program, so the same line can be read again once the toolkit has removed its own
 * options.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

namespace app {

namespace {

// The options the toolkit takes from a command line (the application
// objects' and the platform plugins'), as single-dash words. More names than
// it takes here only make a mistake wait for the toolkit.
bool ToolkitMayTake(const QString& option) {
    static const QStringList kOptions =
        QStringLiteral(
            "platform platformpluginpath platformtheme plugin qwindowgeometry geometry "
            "qwindowtitle title qwindowicon icon reverse session testability qmljsdebugger "
            "style stylesheet widgetcount qdebug qdevel display name visual sync nograb dograb")
            .split(QLatin1Char(' '));
    // The names are compared whole and without dashes, which is how the parser reports unknown
    // options.
    return kOptions.contains(option);
}

}  // namespace

QStringList ArgumentList(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

CommandLine ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // The toolkit's options are single-dash words (-platform, -reverse,
    // -stylesheet): read as a pack of one-letter options they would hold -v
    // or -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Receive-only serial port console: shows every byte that arrives on one serial port.\n"
        "The toolkit's own options (-platform, -style, ...) are taken as well."));
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")},
        QCoreApplication::translate("CommandLine", "Shows this help and ends."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Shows the version and ends."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("port"),
        QCoreApplication::translate(
            "CommandLine",
            "The port to read in this run instead of the remembered one: COM1 to COM4, "
            "mapped to devices in the ports file. It is not stored."),
        QStringLiteral("[port]"));

    // Unlike process(), parse() does not end the program on an error. It goes on past an unknown
    // option, so a --help after one is still found below.
    const bool parsed = parser.parse(arguments);
    const QString usage = parser.helpText();
    CommandLine line;
    if (parser.isSet(help)) {
        line.request = CommandLine::Request::Help;
        line.text = usage;
        return line;
    }
    if (parser.isSet(version)) {
        line.request = CommandLine::Request::Version;
        line.text = QStringLiteral("konsola " KONSOLA_VERSION "\n");
        return line;
    }
    const QStringList ports = parser.positionalArguments();
    // Checked before the ports are counted: in "-platform offscreen COM1" the parser does not know
    // the option and takes "offscreen" for a positional argument, so the ports mean nothing yet.
    if (!parsed) {
        line.request = CommandLine::Request::Mistake;
        line.text = parser.errorText() + QLatin1Char('\n') + usage;
        const QStringList unknown = parser.unknownOptionNames();
        // One possible toolkit option is enough to put the mistake off: "-style x --bogus" gives
        // true, "--bogus" alone gives false.
        line.toolkitMayTake = std::any_of(unknown.begin(), unknown.end(), ToolkitMayTake);
    } else if (ports.size() > 1) {
        line.request = CommandLine::Request::Mistake;
        // Names the first argument too many: COM2 for "COM1 COM2 COM3".
        line.text = QCoreApplication::translate("CommandLine",
                                                "Unexpected argument '%1': give one port at most.")
                        .arg(ports[1]) +
                    QLatin1Char('\n') + usage;
    } else if (!ports.isEmpty()) {
        line.port = ports.front();
    }
    return line;
}

// For a Run request the text is empty, so nothing is printed and the status is 0.
int Answer(const CommandLine& line) {
    const bool mistake = line.request == CommandLine::Request::Mistake;
    std::fputs(line.text.toLocal8Bit().constData(), mistake ? stderr : stdout);
    std::fflush(mistake ? stderr : stdout);
    return mistake ? 2 : 0;
}

}  // namespace app
