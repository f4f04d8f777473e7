/*
 * Builds the program-data dialog: a mouse-selectable label naming the firmware origin above a text
 * box in a fixed-pitch font, with no margins between them. ShowProgramData turns the bytes into
 * text through FormatHexDump and replaces the whole content of the box.
 */
#include "diagnostics/ImageDumpDialog.h"

#include "diagnostics/HexDump.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QVBoxLayout>

#include <span>

ImageDumpDialog::ImageDumpDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("imageDumpDialog");
    setWindowTitle("Program Data");
    resize(654, 545);

    moShowCode = new QPlainTextEdit(this);
    moShowCode->setObjectName("moShowCode");
    QFont font("Arial monospaced for SAP");
    // The style hint and fixed pitch make Qt fall back to a monospace family when the named one is
    // missing, so the dump's columns stay aligned.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    moShowCode->setFont(font);
    moShowCode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With no horizontal bar, lines wider than the box are wrapped under the editor's default wrap
    // mode.
    moShowCode->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    moShowCode->setPlainText("Memo1");
    firmwareOrigin_ = new QLabel(this);
    firmwareOrigin_->setObjectName("firmwareOrigin");
    firmwareOrigin_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    firmwareOrigin_->setContentsMargins(4, 2, 4, 2);
    // Comes after the label is created, because SetFirmwareOrigin writes into it.
    SetFirmwareOrigin("built in");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(firmwareOrigin_);
    layout->addWidget(moShowCode);
}

void ImageDumpDialog::ShowProgramData(const std::uint8_t* bytes, int length,
                                      std::uint32_t startAddress) {
    // A null pointer or a length of zero or less becomes an empty span; FormatHexDump returns
    // empty text for it, so the box is cleared.
    const std::size_t count =
        (bytes != nullptr && length > 0) ? static_cast<std::size_t>(length) : 0;
    std::string dump = FormatHexDump(std::span<const std::uint8_t>(bytes, count), startAddress);
    // The dump's lines end CR LF; the text box keeps one line break per line.
    QString text = QString::fromLatin1(dump.data(), static_cast<qsizetype>(dump.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    moShowCode->setPlainText(text);
}

void ImageDumpDialog::SetFirmwareOrigin(const QString& origin) {
    firmwareOrigin_->setText(QStringLiteral("Firmware: ") + origin);
}
