#pragma once
// The missing-file dialog: shows the path of a catalogue script whose file is gone and lets
// the user choose a replacement file, delete the catalogue entry or cancel. The caller sets
// MissingFile, calls Prepare, shows the dialog modally and reads Choice (and, for a
// replacement, OpenDialog1's FileName) after it closes.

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
    QLabel *AdvOfficeImage1;
    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *Label3;
    QPushButton *RzButton4;
    TEllipsisLabel *Label4;
    QPushButton *RzButton3;
    QPushButton *RzButton2;
    QPushButton *RzButton1;
    ui::OpenDialog *OpenDialog1;

    // Sets Choice to cancel and shows MissingFile.
    void Prepare();

    // Handlers.
    void RzButton4Click(QObject *Sender);
    void RzButton2Click(QObject *Sender);
    void RzButton3Click(QObject *Sender);
    void RzButton1Click(QObject *Sender);

private:
    void buildForm();
};

} // namespace quillmere
