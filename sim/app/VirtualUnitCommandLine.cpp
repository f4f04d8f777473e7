/*
 * Turns the program's argument list into a VirtualUnitCommandLine. A static table maps each long
 * option name to whether it takes a value and to a function that applies it to the result. That
 * function either sets a field directly or goes through Number, which range-checks a parsed number
 * before a setter stores it. ParseVirtualUnitCommandLine walks the arguments in order and accepts
 * both --name=value and --name value, so a later option overwrites an earlier one, including
 * fields that a --scenario filled. After the loop it requires --bus and validates the options,
 * unless help or the scenario list was asked for.
 */
#include "sim/app/VirtualUnitCommandLine.h"

#include "sim/UnitScenarios.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A whole decimal or 0x-hex number no larger than max.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value) {
    // strtoull would skip leading whitespace and accept a sign, with "-1" wrapping to the largest
    // value, so a leading sign or space is refused before parsing.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 makes strtoull choose the base from the prefix, so "0x1F" and "31" both give 31.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // errno catches ERANGE overflow, end == start means no digits at all, and a non-NUL *end
    // rejects trailing text such as "12ms".
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max) return false;
    *value = v;
    return true;
}

// Two hex digits make one byte, so "00ff" gives {0x00, 0xFF} and an odd length fails. An empty
// text is even and yields no bytes. bytes is cleared first and may be left partly filled on
// failure; the caller then fails as a whole and discards it.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>* bytes) {
    if (text.size() % 2 != 0) return false;
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned long long v = 0;
        // The "0x" prefix forces hex for each pair, and a pair like "+1" fails because strtoull
        // stops at the 'x' of "0x+1".
        if (!ParseNumber("0x" + text.substr(i, 2), 0xFF, &v)) return false;
        bytes->push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// takesValue decides whether the parser takes a value, inline or from the next argument, and makes
// it reject an inline value for a plain switch.
struct Flag {
    bool takesValue;
    // Returns an empty text, or why the value is not usable.
    std::function<std::string(const std::string& value, VirtualUnitCommandLine& r)> apply;
};

// An option that takes a number of at most max and stores it with set.
template <typename Set>
Flag Number(unsigned long long max, Set set) {
    // The setter only ever sees a number already within max, so the narrowing casts in the setters
    // cannot truncate. With max 255 and "300", the message reads "\"300\" is not a number from 0
    // to 255".
    return {true, [max, set](const std::string& v, VirtualUnitCommandLine& r) {
                unsigned long long n = 0;
                if (!ParseNumber(v, max, &n)) {
                    return "\"" + v + "\" is not a number from 0 to " + std::to_string(max);
                }
                set(r.options, n);
                return std::string();
            }};
}

const std::map<std::string, Flag>& Flags() {
    using O = UnitOptions;
    using N = unsigned long long;
    // One hour in milliseconds, 3,600,000. --poll-us multiplies it by 1000, so its microsecond cap
    // is also one hour.
    constexpr N kMaxMs = 3600 * 1000;
    // The table is built once, on the first call. Lookup is by exact name, so every option must be
    // spelled out in full.
    static const std::map<std::string, Flag> kFlags = {
        {"--help", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                        r.help = true;
                        return std::string();
                    }}},
        {"--list-scenarios", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                                  r.listScenarios = true;
                                  return std::string();
                              }}},
        {"--quiet", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                         r.quiet = true;
                         return std::string();
                     }}},
        {"--bus", {true, [](const std::string& v, VirtualUnitCommandLine& r) {
                       // Only an explicitly empty --bus fails here; a missing --bus is caught
                       // after the loop.
                       if (v.empty()) return std::string("the bus directory is empty");
                       r.busDir = v;
                       return std::string();
                   }}},
        {"--name", {true, [](const std::string& v, VirtualUnitCommandLine& r) {
                        r.options.deviceName = v;
                        return std::string();
                    }}},
        {"--scenario", {true, [](const std::string& v, VirtualUnitCommandLine& r) {
                            std::string error;
                            // ApplyScenario's return value is ignored. error starts empty, so the
                            // option fails only if ApplyScenario leaves a message in it.
                            ApplyScenario(v, &r.options, &error);
                            return error;
                        }}},
        {"--boot-loader", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                               r.options.startMode = UnitMode::Update;
                               return std::string();
                           }}},
        {"--unit-type",
         Number(0xFF, [](O& o, N n) { o.unitType = static_cast<std::uint8_t>(n); })},
        {"--description", {true, [](const std::string& v, VirtualUnitCommandLine& r) {
                               r.options.description = v;
                               return std::string();
                           }}},
        {"--description-after-update",
         {true,
          [](const std::string& v, VirtualUnitCommandLine& r) {
              r.options.descriptionAfterUpdate = v;
              return std::string();
          }}},
        {"--parameter-seed", Number(std::numeric_limits<std::uint32_t>::max(),
                                    [](O& o, N n) {
                                        o.parameterSeed = static_cast<std::uint32_t>(n);
                                    })},
        {"--fast", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                        // The whole timing block is replaced, but streamReplies is kept, so a
                        // --no-streaming given before --fast still holds. Timing options given
                        // after --fast override its values.
                        const bool stream = r.options.timing.streamReplies;
                        r.options.timing = FastTiming();
                        r.options.timing.streamReplies = stream;
                        return std::string();
                    }}},
        {"--reenumeration-ms",
         Number(kMaxMs, [](O& o, N n) { o.timing.reenumerationDelay = milliseconds(n); })},
        {"--processing-ms", Number(kMaxMs,
                                   [](O& o, N n) {
                                       // One value sets both processing times.
                                       o.timing.stepProcessing = milliseconds(n);
                                       o.timing.dataProcessing = milliseconds(n);
                                   })},
        {"--start-program-ms",
         Number(kMaxMs, [](O& o, N n) { o.timing.startProgramProcessing = milliseconds(n); })},
        {"--poll-us",
         Number(kMaxMs * 1000, [](O& o, N n) { o.timing.pollInterval = microseconds(n); })},
        {"--no-streaming", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                                r.options.timing.streamReplies = false;
                                return std::string();
                            }}},
        {"--wrong-echo-at",
         Number(1u << 20, [](O& o, N n) { o.faults.wrongEchoAtBootBlock = n; })},
        {"--leave-at", Number(1u << 20, [](O& o, N n) { o.faults.leaveBusAtBootBlock = n; })},
        {"--rejoin", {false, [](const std::string&, VirtualUnitCommandLine& r) {
                          r.options.faults.rejoinAfterLeaving = true;
                          return std::string();
                      }}},
        {"--silent-after",
         Number(1u << 30, [](O& o, N n) { o.faults.silentAfterCommand = n; })},
        {"--silent-from-block",
         Number(1u << 20, [](O& o, N n) { o.faults.silentFromBootBlock = n; })},
        {"--duplicate-reply", Number(0xFF,
                                     [](O& o, N n) {
                                         o.faults.duplicateReplyCode =
                                             static_cast<std::uint8_t>(n);
                                     })},
        {"--junk", {true, [](const std::string& v, VirtualUnitCommandLine& r) {
                        // Parsing goes straight into junkBeforeFrame, so a later --junk replaces
                        // an earlier one.
                        if (!ParseHexBytes(v, &r.options.faults.junkBeforeFrame)) {
                            return "\"" + v + "\" is not a string of hex byte pairs";
                        }
                        return std::string();
                    }}},
        {"--wrong-row", {true, [](const std::string& v, VirtualUnitCommandLine& r) {
                             const auto colon = v.find(':');
                             unsigned long long row = 0;
                             // NUMBER defaults to 11 when no colon is given: "5" gives row 5
                             // answered as 11, while "5:7" gives row 5 answered as 7. "5:" fails,
                             // because ParseNumber rejects the empty text after the colon.
                             unsigned long long number = 11;
                             if (!ParseNumber(v.substr(0, colon), 0xFF, &row) ||
                                 (colon != std::string::npos &&
                                  !ParseNumber(v.substr(colon + 1), 0xFF, &number))) {
                                 return "\"" + v + "\" is not ROW or ROW:NUMBER (0 to 255)";
                             }
                             r.options.faults.wrongRowForRequest = static_cast<std::uint8_t>(row);
                             r.options.faults.wrongRowNumber = static_cast<std::uint8_t>(number);
                             return std::string();
                         }}},
    };
    return kFlags;
}

}  // namespace

bool ParseVirtualUnitCommandLine(const std::vector<std::string>& args,
                                 VirtualUnitCommandLine* result, std::string* error) {
    VirtualUnitCommandLine r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // -h is the only short alias, and it is mapped before the table lookup.
        if (name == "-h") name = "--help";
        // The split happens at the first '=' and only for arguments starting with "--", so
        // "--bus=/tmp/a=b" gives the value "/tmp/a=b". "--bus=" gives an empty inline value, which
        // --bus then rejects.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const auto flag = Flags().find(name);
        // The message quotes the argument as typed, including any "=value" part.
        if (flag == Flags().end()) {
            *error = "unknown option \"" + args[i] + "\"";
            return false;
        }
        if (flag->second.takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            // The next argument is taken as it stands, even if it starts with "--", so "--name
            // --quiet" names the device "--quiet".
            value = args[++i];
        } else if (!flag->second.takesValue && inlineValue) {
            *error = name + " takes no value";
            return false;
        }
        // The message reads, for example, "--unit-type: \"300\" is not a number from 0 to 255".
        if (auto why = flag->second.apply(value, r); !why.empty()) {
            *error = name;
            *error += ": " + why;
            return false;
        }
    }
    // Help and the scenario list skip the bus and validation checks, so "--help" alone succeeds.
    // An unknown or malformed option still fails in the loop above.
    if (!r.help && !r.listScenarios) {
        if (r.busDir.empty()) {
            *error = "--bus DIR is required";
            return false;
        }
        if (auto why = ValidateOptions(r.options); !why.empty()) {
            *error = why;
            return false;
        }
    }
    *result = std::move(r);
    return true;
}

std::string VirtualUnitUsage() {
    // The defaults this text names are written into it by hand, not read from the options.
    return R"(Usage: kestra-virtual-unit --bus DIR [options]

Attaches one virtual KESTRA unit to the virtual bus directory DIR and serves
it until SIGINT or SIGTERM; then it detaches and leaves no files behind.
Options apply in the order given.

  --bus DIR                  the bus directory (created with mode 0700)
  --name NAME                the device's file names on the bus (default kestra)
  --scenario NAME            start from a named unit (see --list-scenarios)
  --list-scenarios           list the named units and exit
  --boot-loader              start in the boot loader (product 0x0904)
  --unit-type N              the unit type the identity reply carries (0x13)
  --description TEXT         the description text (at most 55 characters)
  --description-after-update TEXT
                             the description once new firmware runs
  --parameter-seed N         makes a different parameter block
  --fast                     re-enumerate in 20 ms and answer at once
  --reenumeration-ms N       delay before showing up again in the other mode (1500)
  --processing-ms N          boot step and data block processing time (2)
  --start-program-ms N       Start Program (flash erase) processing time (150)
  --poll-us N                interval of the boot loader's repeated reply (1000)
  --no-streaming             the boot loader sends each reply once
  --wrong-echo-at BLOCK      echo a wrong sum to boot block BLOCK (Connect is 0)
  --leave-at BLOCK           leave the bus at boot block BLOCK, without a reply
  --rejoin                   ... and come back in the boot loader
  --silent-after N           answer nothing after the N-th command
  --silent-from-block BLOCK  the boot loader goes silent from boot block BLOCK
  --duplicate-reply CODE     send every run-mode reply with CODE twice
  --junk HEX                 bytes (e.g. 00ff) before every run-mode reply frame
  --wrong-row ROW[:NUMBER]   answer the request for ROW as row NUMBER (11)
  --quiet                    do not print the unit's log
  -h, --help                 show this text and exit
Numbers are decimal or 0x-hex.
)";
}
