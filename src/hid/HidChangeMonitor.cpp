/*
 * Puts a QSocketNotifier on the change feed's descriptor. Each time the descriptor becomes
 * readable it drains the feed, and calls onChange only when the drained batch concerned devices.
 */
#include "hid/HidChangeMonitor.h"

#include <QSocketNotifier>

HidChangeMonitor::HidChangeMonitor(std::unique_ptr<HidChangeFeed> feed,
                                   std::function<void()> onChange, QObject* parent)
    : QObject(parent), feed_(std::move(feed)), onChange_(std::move(onChange)) {
    // feed_ is dereferenced here, so the feed passed in must not be null.
    notifier_ = new QSocketNotifier(feed_->Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (feed_->Drain() && onChange_) onChange_();
    });
}

HidChangeMonitor::~HidChangeMonitor() {
    // The notifier goes before the feed closes its descriptor.
    delete notifier_;
    notifier_ = nullptr;
}
