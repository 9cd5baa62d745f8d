// The command line: konsola [options] [port], read once as it was given (for
// --help and --version) and once more after the toolkit has taken its own
// options.
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <ostream>

#include "app/CommandLine.h"

namespace {

using Request = app::CommandLine::Request;

struct Case {
    const char* name;
    QStringList arguments;  // after the program's name
    Request request;
    std::optional<QString> port;
    const char* says;  // a piece of the text printed; nullptr: nothing printed
    // A mistake that waits for the toolkit to take its options: only then is
    // it known to be one (else it is answered before, without a display).
    bool toolkitMayTake = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ReadCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCommandLine, TellsWhatTheArgumentsAskFor) {
    const Case& c = GetParam();
    const app::CommandLine line =
        app::ReadCommandLine(QStringList{QStringLiteral("konsola")} + c.arguments);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.toolkitMayTake, c.toolkitMayTake);
    if (c.says == nullptr) {
        EXPECT_EQ(line.text, QString());
    } else {
        EXPECT_TRUE(line.text.contains(QString::fromUtf8(c.says))) << line.text.toStdString();
        EXPECT_TRUE(line.text.endsWith(QLatin1Char('\n')));
    }
    if (c.request == Request::Help || c.request == Request::Mistake) {
        EXPECT_TRUE(line.text.contains(QStringLiteral("Usage: ")));
        EXPECT_TRUE(line.text.contains(QStringLiteral("[options] [port]")));
    }
}

const Case kCases[] = {
    {"nothing", {}, Request::Run, std::nullopt, nullptr},
    {"a_port", {"COM3"}, Request::Run, QStringLiteral("COM3"), nullptr},
    // Taken as typed into the settings dialog: it opens nothing, but says so.
    {"a_name_of_no_port", {"com7"}, Request::Run, QStringLiteral("com7"), nullptr},
    {"an_empty_name", {""}, Request::Run, QString(), nullptr},
    {"a_name_after_the_end_of_options", {"--", "-x"}, Request::Run, QStringLiteral("-x"), nullptr},
    {"polish_letters", {"Łódź"}, Request::Run, QStringLiteral("Łódź"), nullptr},
    {"help", {"--help"}, Request::Help, std::nullopt, "--help"},
    {"help_short", {"-h"}, Request::Help, std::nullopt, "--version"},
    {"version", {"--version"}, Request::Version, std::nullopt, "konsola " KONSOLA_VERSION "\n"},
    {"version_short", {"-v"}, Request::Version, std::nullopt, "konsola " KONSOLA_VERSION "\n"},
    // Answered before the toolkit has taken its options, which are unknown
    // here: help and version win over the rest of the line.
    {"help_after_a_toolkit_option",
     {"-platform", "offscreen", "--help"},
     Request::Help,
     std::nullopt,
     "[port]"},
    {"version_after_an_unknown_option",
     {"--bogus", "COM1", "COM2", "-v"},
     Request::Version,
     std::nullopt,
     "konsola "},
    {"help_after_the_end_of_options_is_a_port",
     {"--", "--help"},
     Request::Run,
     QStringLiteral("--help"),
     nullptr},
    // A toolkit option left over (not the platform's) is one word, not a pack
    // of one-letter options: -reverse holds no -v, -stylesheet no -h.
    {"a_word_holding_v", {"-reverse"}, Request::Mistake, std::nullopt, "'reverse'", true},
    {"a_word_holding_h",
     {"-stylesheet=a.qss"},
     Request::Mistake,
     std::nullopt,
     "'stylesheet'",
     true},
    {"an_unknown_option_beside_a_toolkit_option",
     {"-platform", "offscreen", "--bogus"},
     Request::Mistake,
     std::nullopt,
     "Unknown options: platform, bogus.",
     true},
    {"an_unknown_option", {"--bogus", "COM1"}, Request::Mistake, std::nullopt, "'bogus'"},
    {"a_port_as_an_option", {"--port=COM1"}, Request::Mistake, std::nullopt, "'port'"},
    {"two_ports", {"COM1", "COM2"}, Request::Mistake, std::nullopt, "'COM2'"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ReadCommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
