/*
 * A log window fed from any thread. AddTrafficLine hands each line to the optional sink and, while
 * the window is shown, queues it in pending_. FlushPending, on the window's thread, moves the
 * queue into the list. It runs directly when the caller is already on that thread, otherwise
 * through a single posted call per batch. The show and hide events switch visible_, and the
 * destructor passes this window to handOff_.Abandon.
 */
#include "diagnostics/TrafficLogWindow.h"

#include "threading/WindowThreadHandOff.h"

#include <QFont>
#include <QListWidget>
#include <QVBoxLayout>

TrafficLogWindow::TrafficLogWindow(WindowThreadHandOff& handOff, QWidget* parent)
    : QWidget(parent, Qt::Window), handOff_(handOff) {
    setObjectName("trafficLogWindow");
    setWindowTitle("Hid Data");
    resize(654, 545);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);

    hbHidData = new QListWidget(this);
    hbHidData->setObjectName("hbHidData");
    hbHidData->setUniformItemSizes(true);
    // Uniform sizes spare the list from measuring each row; the style sheet fixes every row at 13
    // pixels.
    hbHidData->setStyleSheet("QListWidget::item { height: 13px; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(hbHidData);
}

TrafficLogWindow::~TrafficLogWindow() { handOff_.Abandon(this); }

void TrafficLogWindow::SetTrafficSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void TrafficLogWindow::AddTrafficLine(std::string line) {
    // Hand-over: the writer (any thread) appends to pending_ under mutex_;
    // only the window's thread moves pending_ into the list. A worker never
    // waits here for the window's thread, so it may call this while holding
    // its own locks.
    bool flushHere = false;
    {
        std::lock_guard lock(mutex_);
        // The sink is called under mutex_ and before the visibility check. It therefore sees every
        // line, hidden or not, in the order of the calls.
        if (sink_) sink_(line);
        if (!visible_) return;
        pending_.push_back(std::move(line));
        if (handOff_.OnWindowThread()) {
            flushHere = true;
        } else if (!flushPosted_) {
            flushPosted_ = true;
            handOff_.Post(this, [this] { FlushPending(); });
        }
    }
    // Called after the lock is released: FlushPending takes mutex_ itself, and std::mutex cannot
    // be locked twice by one thread.
    if (flushHere) FlushPending();
}

void TrafficLogWindow::FlushPending() {
    std::deque<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        // The queue is taken whole under the lock and the list is filled outside it, so writers
        // never wait on widget work. Clearing flushPosted_ here means a line queued after the swap
        // posts a new flush.
        lines.swap(pending_);
        flushPosted_ = false;
    }
    if (lines.empty()) return;
    for (auto& line : lines) hbHidData->addItem(QString::fromStdString(line));
    // Selecting the last row marks the newest line.
    hbHidData->setCurrentRow(hbHidData->count() - 1);
    hbHidData->scrollToBottom();
}

void TrafficLogWindow::showEvent(QShowEvent* event) {
    {
        std::lock_guard lock(mutex_);
        visible_ = true;
    }
    QWidget::showEvent(event);
}

void TrafficLogWindow::hideEvent(QHideEvent* event) {
    {
        std::lock_guard lock(mutex_);
        visible_ = false;
    }
    QWidget::hideEvent(event);
}
