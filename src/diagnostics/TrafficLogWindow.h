#pragma once

#include <QWidget>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

class QListWidget;
class WindowThreadHandOff;

// The traffic log: every HID report written to and read from the unit while
// the log is open.
class TrafficLogWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TrafficLogWindow(WindowThreadHandOff& handOff, QWidget* parent = nullptr);
    ~TrafficLogWindow() override;

    // Any thread. While the log is visible the line is appended and selected;
    // while it is hidden the line is dropped. Lines keep the order of the calls,
    // whichever thread made them, and the list is only touched on the window's
    // thread.
    void AddTrafficLine(std::string line);

    // Receives every line, visible or not, in the same order (the command
    // line's traffic log file). Called under the log's lock: keep it short and
    // never call back into this window from it.
    void SetTrafficSink(std::function<void(const std::string&)> sink);

    QListWidget* hbHidData = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void FlushPending();

    WindowThreadHandOff& handOff_;
    std::mutex mutex_;
    bool visible_ = false;
    bool flushPosted_ = false;
    std::deque<std::string> pending_;
    std::function<void(const std::string&)> sink_;
};
