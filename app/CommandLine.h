#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// The command line: konsola [options] [port].
//
// A port given there is read for this run instead of the remembered one; it
// is taken as it is, like a name typed into the port settings dialog, and not
// stored. "--help" and "--version" print and end the program; they win over
// anything else on the line, so they can be answered before the toolkit has
// taken its own options (-platform, -style, ...), which needs a display. The
// rest is read once the toolkit has taken its options: an option that is
// neither the toolkit's nor ours, or a second port, is a mistake. A mistake
// in a line that holds no option the toolkit might take is one before the
// toolkit has looked at it, so it too is answered without a display.
struct CommandLine {
    enum class Request { Run, Help, Version, Mistake };

    Request request = Request::Run;
    // Run: the port given, if any.
    std::optional<QString> port;
    // Help: the usage; Version: the version line; Mistake: what is wrong and
    // the usage. Each ends in a line break.
    QString text;
    // Mistake: an option that is not ours may be the toolkit's, so the line
    // is to be read again once the toolkit has taken its own.
    bool toolkitMayTake = false;
};

// The arguments as the application object would give them: the program's
// name first, each decoded from the locale's encoding.
QStringList ArgumentList(int argc, const char* const* argv);

CommandLine ReadCommandLine(const QStringList& arguments);

// Prints what a request other than Run has to say (help and version on
// standard output, a mistake on standard error) and returns the exit status:
// 0, or 2 for a mistake.
int Answer(const CommandLine& line);

}  // namespace app
