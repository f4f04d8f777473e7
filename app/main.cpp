/*
 * Parses the command line and answers `--help` and `--version` at once; everything else goes
 * through Run. Run sets up Qt's platform and display, checks an optional firmware set before any
 * unit is attached, and chooses the device source: a virtual unit on a private bus directory, a
 * given bus directory, or a default-constructed source. `--list` only scans and returns. Otherwise
 * it builds the updater window and its two diagnostic views, optionally drives them headlessly and
 * copies traffic lines to a log, runs the event loop, and then tears things down in a fixed order.
 * Refused setups exit with 2, failures to start with 1.
 */
#include "CommandLine.h"
#include "DisplayCheck.h"
#include "HeadlessDriver.h"
#include "KestraApplication.h"
#include "KestraVersion.h"
#include "UnitList.h"

#include "diagnostics/ImageDumpDialog.h"
#include "diagnostics/TrafficLogWindow.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "images/FirmwareSet.h"
#include "sim/UnitScenarios.h"
#include "sim/VirtualUnit.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/UpdaterWindow.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// A private bus directory for the built-in virtual unit, removed at exit.
class PrivateBus {
  public:
    PrivateBus() = default;
    // Copying is deleted because the destructor removes the directory, so a copy would delete it
    // while the other was still in use.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // mkdtemp replaces the trailing XXXXXX inside pattern's own buffer, so pattern then names the
    // created directory. On failure dir_ stays empty, so the destructor removes nothing. error
    // must not be null.
    bool Create(std::string* error) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestra-bus-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot create a private bus directory under " +
                     std::filesystem::temp_directory_path().string();
            return false;
        }
        dir_ = pattern;  // mkdtemp makes it 0700
        return true;
    }
    // Removes the whole tree, including whatever the virtual unit left in it. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    ~PrivateBus() {
        if (dir_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
};

int Run(int argc, char** argv, const CommandLine& cl) {
    // No other thread runs yet: the environment is this thread's alone.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    if ((cl.headless || cl.list) && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // For `--list` the check is given the value just set above, not the user's environment.
    if (!cl.headless) {
        if (const auto missing =
                MissingDisplayMessage(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                      std::getenv("WAYLAND_DISPLAY"))) {
            std::fprintf(stderr, "%s\n", missing->c_str());
            return 2;
        }
    }
    // NOLINTEND(concurrency-mt-unsafe)
    // Checked before anything is attached: a set that breaks a rule never
    // gets near a unit.
    std::unique_ptr<FirmwareSet> firmware;
    // With no `--firmware`, firmware stays null and SetFirmware is never called.
    if (!cl.firmwareDir.empty()) {
        std::vector<std::string> problems;
        firmware = FirmwareSet::LoadDirectory(cl.firmwareDir, &problems);
        if (!firmware) {
            for (const std::string& problem : problems)
                std::fprintf(stderr, "kestra-updater: %s\n", problem.c_str());
            std::fprintf(stderr,
                         "kestra-updater: --firmware: the image set in '%s' is refused; nothing "
                         "was sent to the unit\n",
                         cl.firmwareDir.c_str());
            return 2;
        }
    }

    // Built only after the checks, so a refused run never starts Qt. It must exist before any
    // widget and before ListUnits, which runs its event loop.
    KestraApplication app(argc, argv);
    WindowThreadHandOff handOff;

    HidDeviceSource source;
    // Declared before unit, so the unit is destroyed before its directory is removed.
    PrivateBus privateBus;
    std::unique_ptr<VirtualUnit> unit;
    if (cl.source == CommandLine::Source::Simulate) {
        std::string error;
        UnitOptions options;
        // Short-circuits: the bus directory is created only for a valid scenario. Either step
        // writes its reason into error.
        if (!ApplyScenario(cl.scenario, &options, &error) || !privateBus.Create(&error)) {
            std::fprintf(stderr, "kestra-updater: %s\n", error.c_str());
            return 2;
        }
        unit = std::make_unique<VirtualUnit>(options);
        if (!unit->Attach(privateBus.Dir(), &error)) {
            std::fprintf(stderr, "kestra-updater: the virtual unit cannot start: %s\n",
                         error.c_str());
            // Here privateBus's destructor removes the directory it had already created.
            return 1;
        }
        source = {HidDeviceSource::VirtualBus, privateBus.Dir()};
    } else if (cl.source == CommandLine::Source::VirtualBus) {
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path count as no directory instead
        // of throwing.
        if (!std::filesystem::is_directory(cl.busDir, ec)) {
            std::fprintf(stderr, "kestra-updater: --vbus: '%s' is not a directory\n",
                         cl.busDir.c_str());
            return 2;
        }
        source = {HidDeviceSource::VirtualBus, cl.busDir};
    }

    if (cl.list) {
        const int rc = ListUnits(source, stdout);
        // A list run never creates the window, the log or the driver.
        if (unit) unit->Detach();
        return rc;
    }

    std::ofstream trafficLog;
    if (!cl.trafficLog.empty()) {
        // Appends, so successive runs accumulate in one file.
        trafficLog.open(cl.trafficLog, std::ios::app);
        if (!trafficLog) {
            std::fprintf(stderr, "kestra-updater: cannot open the traffic log '%s'\n",
                         cl.trafficLog.c_str());
            return 2;
        }
    }

    // Outlives the window, whose driver feeds it until the window is gone.
    std::optional<HeadlessReport> report;
    if (cl.headless) {
        // `--json` wins over `--verbose`, which wins over terminal detection. For example, with
        // neither flag and stdout piped, the format is Lines.
        const HeadlessFormat format = cl.json                           ? HeadlessFormat::Json
                                      : cl.verbose                      ? HeadlessFormat::Verbose
                                      : ::isatty(::fileno(stdout)) != 0 ? HeadlessFormat::Terminal
                                                                        : HeadlessFormat::Lines;
        report.emplace(format, stdout);
    }

    // Created in this order: the main window, then the two hidden views.
    UpdaterWindow updater(handOff);
    TrafficLogWindow trafficLogWindow(handOff);
    ImageDumpDialog imageDumpDialog;
    updater.AttachDiagnostics(&trafficLogWindow, &imageDumpDialog);
    // Placeholder firmware is allowed for both `--simulate` and `--vbus`, since both use a
    // VirtualBus source.
    updater.SetPlaceholderFirmwareAllowed(source.kind == HidDeviceSource::VirtualBus);
    if (firmware) updater.SetFirmware(*firmware);

    HeadlessDriver* driver = nullptr;
    if (cl.headless) {
        // The driver holds references to updater and report, both of which are declared before it.
        driver = new HeadlessDriver(updater, std::chrono::seconds(cl.waitSeconds), *report);
    }
    if (trafficLog.is_open() || driver != nullptr) {
        // Runs under the traffic log's lock, on whichever thread wrote or read.
        trafficLogWindow.SetTrafficSink([&trafficLog, driver](const std::string& line) {
            if (trafficLog.is_open()) {
                trafficLog << line << '\n';
                trafficLog.flush();
            }
            if (driver != nullptr) driver->OnTrafficLine(line);
        });
    }

    // Created only after the sink and the firmware are in place, so the first traffic already
    // reaches the sink.
    updater.CreateDeviceController(source);
    if (!cl.headless) updater.show();

    const int rc = app.exec();

    // The link and the devices go before the views and the unit.
    updater.close();
    // From here on no line reaches the log stream or the driver.
    trafficLogWindow.SetTrafficSink(nullptr);
    updater.deviceManager_.reset();
    updater.AttachDiagnostics(nullptr, nullptr);
    // The virtual unit goes last, after the devices that talked to it.
    if (unit) unit->Detach();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped here, but Run still receives the full argv for Qt.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<CommandLine> cl = ParseCommandLine(args, &error);
    if (!cl) {
        std::fprintf(stderr, "kestra-updater: %s\n\n%s", error.c_str(), UsageText().c_str());
        return 2;
    }
    if (cl->help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (cl->version) {
        std::printf("kestra-updater %s\n", kKestraVersion);
        return 0;
    }
    // Any std::exception escaping Run, including one thrown during teardown, becomes exit code 1
    // with its message.
    try {
        return Run(argc, argv, *cl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestra-updater: %s\n", e.what());
        return 1;
    }
}
