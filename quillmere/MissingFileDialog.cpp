/*
 * Builds a fixed-size dialog in code and reduces its buttons to one answer in Choice. buildForm
 * creates the controls, lays them out and connects the clicks to the public handlers. Picking a
 * file fills ReplacementFileLabel and unlocks ReplaceButton, so a replacement takes two steps.
 * Closing the window by its frame or with Escape runs none of the handlers, and Choice then stays
 * as it was.
 */
#include "MissingFileDialog.h"

#include "QuillmereModule.h"
#include "ui/FileDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmere {

// Draws the text itself because QLabel's own painting would clip a long path. The shortened string
// is worked out at each paint from the current width and font, so a resize needs no extra
// handling.
void TEllipsisLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect area = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    p.drawText(area, static_cast<int>(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

TMissing::TMissing(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Missing"));
    buildForm();
}

TMissing::~TMissing() = default;

void TMissing::buildForm() {
    setWindowTitle(QStringLiteral("Locate Missing File"));
    setFixedSize(512, 242);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    ReplacementDialog = new ui::OpenDialog(this);
    ReplacementDialog->setObjectName(QStringLiteral("OpenDialog1"));
    ReplacementDialog->Title = QStringLiteral("Locate Replacement File");
    ReplacementDialog->Filter = QStringLiteral("PHP File|*.php");
    ReplacementDialog->DefaultExt = QStringLiteral("*.php");
    ReplacementDialog->Options = ui::ofHideReadOnly | ui::ofEnableSizing;

    auto *form = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    WarningImage = new QLabel(this);
    WarningImage->setObjectName(QStringLiteral("AdvOfficeImage1"));
    WarningImage->setFixedSize(48, 48);
    WarningImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    top->addWidget(WarningImage, 0, Qt::AlignTop);
    ExplanationLabel =
        new QLabel(QStringLiteral("The Selected file could not be found at the default path - please select "
                                  "either a replacement file or delete the missing file!"),
                   this);
    ExplanationLabel->setObjectName(QStringLiteral("Label1"));
    ExplanationLabel->setWordWrap(true);
    top->addWidget(ExplanationLabel, 1);
    form->addLayout(top);

    auto *grid = new QGridLayout;
    MissingFileCaption = new QLabel(QStringLiteral("Missing File :: "), this);
    MissingFileCaption->setObjectName(QStringLiteral("Label2"));
    MissingFileEdit = new QLineEdit(this);
    MissingFileEdit->setObjectName(QStringLiteral("Edit1"));
    // Read-only rather than disabled, so a long path can still be scrolled, selected and copied.
    MissingFileEdit->setReadOnly(true);
    MissingFileEdit->setFixedWidth(400);
    ReplacementCaption = new QLabel(QStringLiteral("Select a Replacement File ::"), this);
    ReplacementCaption->setObjectName(QStringLiteral("Label3"));
    SelectFileButton = new QPushButton(QStringLiteral("Select File"), this);
    SelectFileButton->setObjectName(QStringLiteral("RzButton4"));
    // The text is a placeholder that stays hidden until SelectFileClick puts a path in its place.
    ReplacementFileLabel = new TEllipsisLabel(QStringLiteral("%%replaceFile%%"), this);
    ReplacementFileLabel->setObjectName(QStringLiteral("Label4"));
    ReplacementFileLabel->setFixedWidth(95);
    ReplacementFileLabel->setVisible(false);
    auto *replacement = new QHBoxLayout;
    replacement->addWidget(SelectFileButton);
    replacement->addWidget(ReplacementFileLabel);
    replacement->addStretch(1);
    grid->addWidget(MissingFileCaption, 0, 0);
    grid->addWidget(MissingFileEdit, 0, 1);
    grid->addWidget(ReplacementCaption, 1, 0);
    grid->addLayout(replacement, 1, 1);
    form->addLayout(grid);
    form->addStretch(1);

    auto *bottom = new QHBoxLayout;
    DeleteFileButton = new QPushButton(QStringLiteral("Delete File"), this);
    DeleteFileButton->setObjectName(QStringLiteral("RzButton3"));
    ReplaceButton = new QPushButton(QStringLiteral("Replace"), this);
    ReplaceButton->setObjectName(QStringLiteral("RzButton2"));
    // Locked until a file has been picked, so a click cannot answer ChoiceReplace before there is
    // a replacement.
    ReplaceButton->setEnabled(false);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("RzButton1"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them. With this off, a stray Enter neither deletes nor replaces anything.
    for (QPushButton *b : {SelectFileButton, DeleteFileButton, ReplaceButton, CancelButton})
        b->setAutoDefault(false);
    bottom->addStretch(1);
    bottom->addWidget(DeleteFileButton);
    bottom->addWidget(ReplaceButton);
    bottom->addWidget(CancelButton);
    form->addLayout(bottom);

    connect(SelectFileButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { SelectFileClick(SelectFileButton); }); });
    connect(ReplaceButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { ReplaceClick(ReplaceButton); }); });
    connect(DeleteFileButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { DeleteFileClick(DeleteFileButton); }); });
    // "Cancel" closes with its modal result; the answer is Choice, not the result.
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        RunGuarded([this] { CancelClick(CancelButton); });
        reject();
    });
}

// Needed before each showing of a reused dialog: closing it by the frame would otherwise leave the
// previous answer in Choice.
void TMissing::Prepare() {
    Choice = ChoiceCancel;
    MissingFileEdit->setText(MissingFile);
}

void TMissing::SelectFileClick(QObject *) {
    // A cancelled picker changes nothing, so a file picked earlier stays shown and can still be
    // confirmed.
    if (!ReplacementDialog->Execute(this))
        return;
    ReplacementFileLabel->setText(ReplacementDialog->FileName);
    // The label cuts the end of a long path, which is where the file name stands; the tooltip
    // shows it whole.
    ReplacementFileLabel->setToolTip(ReplacementDialog->FileName);
    ReplacementFileLabel->setVisible(true);
    ReplaceButton->setEnabled(true);
}

void TMissing::ReplaceClick(QObject *) {
    // Choice is set before the dialog closes because the caller reads it afterwards. close() ends
    // in QDialog's reject, so the modal result is Rejected here just as for Cancel, and only
    // Choice tells them apart.
    Choice = ChoiceReplace;
    close();
}

void TMissing::DeleteFileClick(QObject *) {
    Choice = ChoiceDelete;
    done(QDialog::Accepted); // the button's modal result
}

void TMissing::CancelClick(QObject *) { Choice = ChoiceCancel; }

} // namespace quillmere
