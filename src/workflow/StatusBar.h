#pragma once

#include <QColor>
#include <QStatusBar>
#include <QString>

class QLabel;

// The main window's status bar in panel mode: panel 0 tells the connection,
// panel 1 the detected mode. It also keeps a single-line "simple" text that
// panel mode does not display but the workflow writes and reads back.
class StatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit StatusBar(QWidget* parent = nullptr);

    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;
    int PanelWidth(int panel) const;

    void SetSimpleText(const QString& text);
    const QString& SimpleText() const { return simpleText_; }

    void SetColor(const QColor& color);
    QColor Color() const { return color_; }

    // Red (0x0000FF in the window system's BGR notation): a transfer runs.
    static QColor TransferColor() { return QColor(255, 0, 0); }

    // The system's button face, the bar's colour while no transfer runs.
    QColor ButtonFace() const;

  signals:
    // Emitted on every write that changes a text, for observers that report
    // each step (the headless mode).
    void PanelTextChanged(int panel, const QString& text);
    void SimpleTextChanged(const QString& text);

  private:
    QLabel* panels_[2] = {};
    QString simpleText_;
    QColor color_;
};
