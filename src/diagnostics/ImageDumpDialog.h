#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QPlainTextEdit;

// The program-data view: a hex dump of the image about to be programmed.
class ImageDumpDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ImageDumpDialog(QWidget* parent = nullptr);

    // Window's thread. Replaces the view's text with the dump of length bytes
    // at bytes, addressed from startAddress, in one operation.
    void ShowProgramData(const std::uint8_t* bytes, int length, std::uint32_t startAddress);

    // Which image set the dumps come from: built in, or the directory given.
    void SetFirmwareOrigin(const QString& origin);

    QLabel* firmwareOrigin_ = nullptr;
    QPlainTextEdit* moShowCode = nullptr;
};
