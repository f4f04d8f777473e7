/*
 * Wraps a unit model and its bus port so that all the model's work runs on the unit's event loop.
 * Each public call posts its work with RunAndWait and blocks until that work is done. Output
 * reports from the port are copied and queued with After. When the options fail validation no core
 * is built, and every call except Attach then returns at once.
 */
#include "sim/VirtualUnit.h"

#include <vector>

VirtualUnit::VirtualUnit(UnitOptions options)
    : options_(std::move(options)), invalid_(ValidateOptions(options_)) {
    // The one hand-over from the bus's service thread: a copy of the report
    // is queued for the unit's thread, and the service thread goes on at
    // once; it never waits for the unit.
    port_ =
        std::make_unique<BusUnitPort>(options_, [this](const std::uint8_t* data, std::size_t size) {
            std::vector<std::uint8_t> report(data, data + size);
            loop_.After(UnitClock::Duration::zero(), [this, report = std::move(report)] {
                core_->OnOutputReport(report.data(), report.size());
            });
        });
    if (invalid_.empty()) core_ = std::make_unique<UnitCore>(options_, loop_, *port_);
}

VirtualUnit::~VirtualUnit() {
    // Detach must come before Stop, because it powers off through RunAndWait, which needs the loop
    // still running.
    Detach();
    loop_.Stop();
}

bool VirtualUnit::Attach(const std::string& busDir, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (!core_) {
        *error = "invalid unit options: " + invalid_;
        return false;
    }
    bool ok = false;
    const bool ran = loop_.RunAndWait([&] {
        // This is tested on the loop's thread, so Attach calls from different threads run one
        // after another and a later one sees the earlier one's result.
        if (attached_) {
            *error = "the unit is already attached";
            return;
        }
        port_->SetBusDir(busDir);
        ok = core_->PowerOn(error);
        attached_ = ok;
    });
    if (!ran) *error = "the unit has been shut down";
    return ran && ok;
}

void VirtualUnit::Detach() {
    if (!core_) return;
    loop_.RunAndWait([&] {
        core_->PowerOff();
        attached_ = false;
    });
}

UnitState VirtualUnit::State() const {
    UnitState state;
    if (core_) loop_.RunAndWait([&] { state = core_->State(); });
    return state;
}

void VirtualUnit::SetLineSink(UnitCore::LineSink sink) {
    if (!core_) return;
    loop_.RunAndWait([&] { core_->SetLineSink(std::move(sink)); });
}
