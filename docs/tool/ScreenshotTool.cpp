// kestra_screenshots window OUT.png
//   Updates a virtual unit in the real window and saves the window once the
//   MCU transfer is under way.
// kestra_screenshots text IN.txt OUT.png
//   Draws a captured terminal session as a terminal shows it at its end.
//
// Run by scripts/screenshots.sh under Xvfb, so the pictures in the README
// can be made again after the window or the output changes.
#include "diagnostics/ImageDumpDialog.h"
#include "diagnostics/TrafficLogWindow.h"
#include "hid/HidDeviceManager.h"
#include "hid/HidDeviceSource.h"
#include "sim/UnitOptions.h"
#include "sim/VirtualUnit.h"
#include "threading/WindowThreadHandOff.h"
#include "workflow/UpdaterWindow.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

int ShootWindow(const QString& out) {
    std::string dir = (std::filesystem::temp_directory_path() / "kestra-shot-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return 1;
    WindowThreadHandOff handOff;
    VirtualUnit unit{UnitOptions{}};
    std::string error;
    if (!unit.Attach(dir, &error)) {
        std::fprintf(stderr, "kestra_screenshots: %s\n", error.c_str());
        return 1;
    }
    int rc = 1;
    {
        UpdaterWindow window(handOff);
        TrafficLogWindow traffic(handOff);
        ImageDumpDialog dump;
        window.AttachDiagnostics(&traffic, &dump);
        window.SetPlaceholderFirmwareAllowed(true);
        window.SetMessagePresenter([](MessageKind, const std::string&) {});
        window.CreateDeviceController({HidDeviceSource::VirtualBus, dir});
        window.show();

        bool pressed = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!pressed && window.startButton_->isEnabled()) {
                pressed = true;
                window.startButton_->click();
            }
            // Mid-transfer: the bar shows its phase and figures.
            const QProgressBar* bar = window.progressBar_;
            if (bar->isTextVisible() && bar->maximum() > 0 &&
                bar->value() * 100 / bar->maximum() >= 40) {
                rc = window.grab().save(out) ? 0 : 1;
                QApplication::exit(rc);
            }
        });
        poll.start();
        QTimer::singleShot(120000, [] { QApplication::exit(3); });
        rc = QApplication::exec();
        window.close();
        window.deviceManager_.reset();
        window.AttachDiagnostics(nullptr, nullptr);
    }
    unit.Detach();
    std::filesystem::remove_all(dir);
    return rc;
}

// The screen a terminal shows at the end: each carriage return starts its
// line over, and the colour and erase sequences take no room.
QStringList TerminalScreen(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    QStringList screen;
    for (QString line : text.split('\n')) {
        line.remove(escape);
        if (line.endsWith('\r')) line.chop(1);
        screen << line.mid(line.lastIndexOf('\r') + 1);
    }
    while (!screen.isEmpty() && screen.last().isEmpty()) screen.removeLast();
    return screen;
}

int DrawText(const QString& in, const QString& out) {
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QStringList lines = TerminalScreen(QString::fromUtf8(file.readAll()));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const int margin = 12;
    QImage image(width + 2 * margin,
                 static_cast<int>(lines.size()) * metrics.lineSpacing() + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(QColor(0x1e, 0x1e, 0x1e));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0xe0, 0xe0, 0xe0));
    int y = margin + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(margin, y, line);
        y += metrics.lineSpacing();
    }
    painter.end();
    return image.save(out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 3 && args[1] == "window") return ShootWindow(args[2]);
    if (args.size() == 4 && args[1] == "text") return DrawText(args[2], args[3]);
    std::fputs("usage: kestra_screenshots window OUT.png | text IN.txt OUT.png\n", stderr);
    return 2;
}
