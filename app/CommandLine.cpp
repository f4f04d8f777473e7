/*
 * Turns the program's arguments into a CommandLine and builds the help text. ParseCommandLine
 * walks the arguments once and sets fields as it meets each option. It stops at the first bad
 * argument and gives the reason. Checks that involve several options run after the walk, so the
 * order of options on the line does not matter. Scenario names for both the help text and the
 * --simulate check come from UnitScenarios.
 */
#include "CommandLine.h"

#include "sim/UnitScenarios.h"

#include <algorithm>
#include <charconv>

std::string UsageText() {
    std::string text =
        "Usage: kestra-updater [options]\n"
        "Updates the firmware of a KESTRA unit attached over USB.\n"
        "\n"
        "  --simulate[=SCENARIO]  update a built-in virtual unit instead of a real one\n"
        "  --vbus DIR             take devices from the virtual bus at DIR\n"
        "  --firmware DIR         update with the image set in DIR (mcu_image_a.hex,\n"
        "                         mcu_image_b.hex, dsp_words_a.txt, dsp_words_b.txt)\n"
        "  --headless             no window: press Start at once and print the progress;\n"
        "                         exit 0 on success, 1 when refused or failed, 2 for a\n"
        "                         wrong command line or firmware set, 3 when nothing\n"
        "                         happened for --wait seconds, 4 when a unit is there\n"
        "                         but cannot be used\n"
        "  --verbose              with --headless: print every step and block\n"
        "  --json                 with --headless: print one JSON object a line\n"
        "  --wait SECONDS         how long --headless waits for a unit or progress (30)\n"
        "  --list                 list the KESTRA units seen (mode, port, node, whether\n"
        "                         they can be used and why not); exit 0 with a usable\n"
        "                         unit, 4 when none can be used, 3 when there is none\n"
        "  --traffic-log FILE     append every HID report line to FILE\n"
        "  --help                 show this text\n"
        "  --version              show the version\n"
        "\nScenarios:\n";
    for (const auto& s : UnitScenarios()) {
        std::string name = s.name;
        // Pads each name to 22 characters so the summaries line up, and keeps at least two spaces
        // after it: 'healthy' (7 characters) becomes 22 wide, and a 25-character name becomes 27.
        name.resize(std::max<std::size_t>(name.size() + 2, 22), ' ');
        text += "  " + name + s.summary + "\n";
    }
    return text;
}

namespace {

// This is an exact, case-sensitive match against the names UnitScenarios lists.
bool KnownScenario(const std::string& name) {
    const auto& all = UnitScenarios();
    return std::any_of(all.begin(), all.end(), [&](const auto& s) { return name == s.name; });
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error) {
    CommandLine cl;
    // The first --simulate or --vbus sets this, so a second one of either fails, even a repeat of
    // the same option.
    bool sourceGiven = false;
    const auto fail = [&](std::string why) -> std::optional<CommandLine> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options that take a value accept "--opt VALUE" and "--opt=VALUE".
        const auto value = [&](const std::string& name, std::string* out) -> bool {
            if (arg == name) {
                // In the two-argument form the next argument is taken as the value as it stands,
                // and i moves past it so the loop does not read it as an option; with nothing
                // after the option this reports failure.
                if (i + 1 >= args.size()) return false;
                *out = args[++i];
                return true;
            }
            *out = arg.substr(name.size() + 1);
            return true;
        };
        const auto is = [&](const std::string& name) {
            // rfind at position 0 is a prefix test: it matches '--wait' and '--wait=5' but not
            // '--waiting'.
            return arg == name || arg.rfind(name + "=", 0) == 0;
        };

        if (arg == "--help" || arg == "-h") {
            cl.help = true;
        } else if (arg == "--version") {
            cl.version = true;
        } else if (arg == "--headless") {
            cl.headless = true;
        } else if (arg == "--verbose") {
            cl.verbose = true;
        } else if (arg == "--json") {
            cl.json = true;
        } else if (is("--firmware")) {
            if (!value("--firmware", &cl.firmwareDir) || cl.firmwareDir.empty()) {
                return fail("--firmware needs a directory");
            }
        } else if (arg == "--list") {
            cl.list = true;
        } else if (arg == "--simulate" || arg.rfind("--simulate=", 0) == 0) {
            if (sourceGiven) return fail("--simulate and --vbus exclude each other");
            sourceGiven = true;
            cl.source = CommandLine::Source::Simulate;
            // Bare --simulate keeps the default scenario; the text after '=' is checked below like
            // any other name.
            if (arg != "--simulate") cl.scenario = arg.substr(std::string("--simulate=").size());
            if (!KnownScenario(cl.scenario)) return fail("unknown scenario '" + cl.scenario + "'");
        } else if (is("--vbus")) {
            if (sourceGiven) return fail("--simulate and --vbus exclude each other");
            sourceGiven = true;
            cl.source = CommandLine::Source::VirtualBus;
            if (!value("--vbus", &cl.busDir) || cl.busDir.empty()) {
                return fail("--vbus needs a directory");
            }
        } else if (is("--traffic-log")) {
            if (!value("--traffic-log", &cl.trafficLog) || cl.trafficLog.empty()) {
                return fail("--traffic-log needs a file name");
            }
        } else if (is("--wait")) {
            std::string text;
            if (!value("--wait", &text)) return fail("--wait needs a number of seconds");
            int seconds = 0;
            // from_chars skips no spaces, accepts no '+' and must use the whole text: '45' gives
            // 45, but '45s', ' 45' and '+45' fail, as do 0 and anything above 86400.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 ||
                seconds > 86400) {
                return fail("--wait takes a whole number of seconds from 1 to 86400, not '" + text +
                            "'");
            }
            cl.waitSeconds = seconds;
        } else {
            // Anything unmatched ends parsing, including flags written with '=', such as
            // '--headless=1'.
            return fail("unknown option '" + arg + "'");
        }
    }
    // Because this runs after the loop, '--json --headless' is accepted as well as '--headless
    // --json'.
    if ((cl.verbose || cl.json) && !cl.headless) {
        return fail("--verbose and --json go with --headless");
    }
    if (cl.verbose && cl.json) return fail("--verbose and --json exclude each other");
    return cl;
}
