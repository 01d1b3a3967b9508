#pragma once
// The missing-file dialog: shows the path of a catalogue script whose file is gone and lets
// the user choose a replacement file, delete the catalogue entry or cancel. The caller sets
// MissingFile, calls Prepare, shows the dialog modally and reads Choice (and, for a
// replacement, ReplacementDialog's FileName) after it closes.

#include <QDialog>
#include <QLabel>

#include <cstdint>

class QLineEdit;
class QPushButton;
namespace ui {
class OpenDialog;
}

// A label that shortens its text with an ellipsis at the end when it does not fit; text()
// stays the whole text.

namespace quillmere {

class TEllipsisLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TMissing : public QDialog {
    Q_OBJECT
public:
    // The answers in Choice.
    enum : uint8_t { ChoiceDelete = 0, ChoiceReplace = 1, ChoiceCancel = 2 };

    explicit TMissing(QWidget *owner = nullptr);
    ~TMissing() override;

    QString MissingFile;
    uint8_t Choice = ChoiceCancel;

    // Components.
    QLabel *WarningImage;
    QLabel *ExplanationLabel;
    QLabel *MissingFileCaption;
    QLineEdit *MissingFileEdit;
    QLabel *ReplacementCaption;
    QPushButton *SelectFileButton;
    TEllipsisLabel *ReplacementFileLabel;
    QPushButton *DeleteFileButton;
    QPushButton *ReplaceButton;
    QPushButton *CancelButton;
    ui::OpenDialog *ReplacementDialog;

    // Sets Choice to cancel and shows MissingFile.
    void Prepare();

    // Handlers.
    void SelectFileClick(QObject *Sender);
    void ReplaceClick(QObject *Sender);
    void DeleteFileClick(QObject *Sender);
    void CancelClick(QObject *Sender);

private:
    void buildForm();
};

} // namespace quillmere
