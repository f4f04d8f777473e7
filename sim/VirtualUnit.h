#pragma once

#include "sim/BusUnitPort.h"
#include "sim/UnitCore.h"
#include "sim/UnitEventLoop.h"
#include "sim/UnitOptions.h"
#include "sim/UnitState.h"

#include <memory>
#include <string>

// A KESTRA unit on a virtual bus directory, running on a thread of its own:
//
//   VirtualUnit unit(options);
//   if (!unit.Attach(busDir, &error)) ...
//   ... the host updates it ...
//   UnitState s = unit.State();
//   unit.Detach();
//
// Threads: the bus's service thread hands each output report over to the
// unit's thread (UnitEventLoop), which runs the whole unit model. Every public
// call may come from any thread but the unit's own (a line sink must not call
// back into the unit); each waits for the unit's thread to carry it out.
class VirtualUnit {
  public:
    explicit VirtualUnit(UnitOptions options = {});
    ~VirtualUnit();  // detaches

    VirtualUnit(const VirtualUnit&) = delete;
    VirtualUnit& operator=(const VirtualUnit&) = delete;

    // Shows up on the bus in the starting mode. Fails with the reason for
    // invalid options, a bus that cannot be used, or a unit already attached.
    bool Attach(const std::string& busDir, std::string* error);
    // Leaves the bus and cancels a pending restart; no files are left behind.
    void Detach();

    UnitState State() const;
    const UnitOptions& Options() const { return options_; }

    // Each log entry and bus event as a line, on the unit's thread. Set it
    // before Attach.
    void SetLineSink(UnitCore::LineSink sink);

  private:
    const UnitOptions options_;
    const std::string invalid_;  // why the options cannot make a unit, or empty
    bool attached_ = false;      // on the unit's thread only
    // Declared in this order so that the loop stops before the model and the
    // port it runs go away.
    std::unique_ptr<BusUnitPort> port_;
    std::unique_ptr<UnitCore> core_;
    mutable UnitEventLoop loop_;
};
