/*
 * A two-panel status bar whose text setters signal only real changes, plus a colour kept in the
 * palette and readable back through Color.
 */
#include "workflow/StatusBar.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    // Panel 0 is fixed at 180 pixels; panel 1 starts at 50 and takes the remaining width through
    // its stretch of 1.
    static constexpr int kWidths[2] = {180, 50};
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel runs to the bar's right edge, so long mode texts fit.
        if (i == 0) {
            panels_[i]->setFixedWidth(kWidths[i]);
            addWidget(panels_[i], 0);
        } else {
            panels_[i]->setMinimumWidth(kWidths[i]);
            addWidget(panels_[i], 1);
        }
    }
    setAutoFillBackground(true);
    SetColor(ButtonFace());
}

void StatusBar::SetPanelText(int panel, const QString& text) {
    // Writing the same text again emits nothing, so observers see each change once.
    if (panels_[panel]->text() == text) return;
    panels_[panel]->setText(text);
    emit PanelTextChanged(panel, text);
}

void StatusBar::SetSimpleText(const QString& text) {
    if (simpleText_ == text) return;
    simpleText_ = text;
    emit SimpleTextChanged(text);
}

QString StatusBar::PanelText(int panel) const { return panels_[panel]->text(); }

// Gives the minimum width: 180 for panel 0, and 50 for panel 1 however wide it is drawn.
int StatusBar::PanelWidth(int panel) const { return panels_[panel]->minimumWidth(); }

QColor StatusBar::ButtonFace() const { return QApplication::palette().color(QPalette::Button); }

void StatusBar::SetColor(const QColor& color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}
