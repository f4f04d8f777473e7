#pragma once

#include "hid/HidChangeFeed.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// Watches a change feed on the window's thread and calls onChange once per
// batch of events that concern the devices. It stands where the controller's
// hidden window received the system's device-change broadcasts.
class HidChangeMonitor : public QObject {
    Q_OBJECT
  public:
    HidChangeMonitor(std::unique_ptr<HidChangeFeed> feed, std::function<void()> onChange,
                     QObject* parent = nullptr);
    ~HidChangeMonitor() override;

  private:
    std::unique_ptr<HidChangeFeed> feed_;
    std::function<void()> onChange_;
    QSocketNotifier* notifier_ = nullptr;
};
