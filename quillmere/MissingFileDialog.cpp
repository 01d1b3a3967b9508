#include "MissingFileDialog.h"

#include "FileDialogs.h"
#include "QuillmereModule.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmere {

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

    OpenDialog1 = new ui::OpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Title = QStringLiteral("Locate Replacement File");
    OpenDialog1->Filter = QStringLiteral("PHP File|*.php");
    OpenDialog1->DefaultExt = QStringLiteral("*.php");
    OpenDialog1->Options = ui::ofHideReadOnly | ui::ofEnableSizing;

    auto *form = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    AdvOfficeImage1 = new QLabel(this);
    AdvOfficeImage1->setObjectName(QStringLiteral("AdvOfficeImage1"));
    AdvOfficeImage1->setFixedSize(48, 48);
    AdvOfficeImage1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    top->addWidget(AdvOfficeImage1, 0, Qt::AlignTop);
    Label1 =
        new QLabel(QStringLiteral("The Selected file could not be found at the default path - please select "
                                  "either a replacement file or delete the missing file!"),
                   this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    top->addWidget(Label1, 1);
    form->addLayout(top);

    auto *grid = new QGridLayout;
    Label2 = new QLabel(QStringLiteral("Missing File :: "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setFixedWidth(400);
    Label3 = new QLabel(QStringLiteral("Select a Replacement File ::"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    RzButton4 = new QPushButton(QStringLiteral("Select File"), this);
    RzButton4->setObjectName(QStringLiteral("RzButton4"));
    Label4 = new TEllipsisLabel(QStringLiteral("%%replaceFile%%"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFixedWidth(95);
    Label4->setVisible(false);
    auto *replacement = new QHBoxLayout;
    replacement->addWidget(RzButton4);
    replacement->addWidget(Label4);
    replacement->addStretch(1);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addLayout(replacement, 1, 1);
    form->addLayout(grid);
    form->addStretch(1);

    auto *bottom = new QHBoxLayout;
    RzButton3 = new QPushButton(QStringLiteral("Delete File"), this);
    RzButton3->setObjectName(QStringLiteral("RzButton3"));
    RzButton2 = new QPushButton(QStringLiteral("Replace"), this);
    RzButton2->setObjectName(QStringLiteral("RzButton2"));
    RzButton2->setEnabled(false);
    RzButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    for (QPushButton *b : {RzButton4, RzButton3, RzButton2, RzButton1})
        b->setAutoDefault(false);
    bottom->addStretch(1);
    bottom->addWidget(RzButton3);
    bottom->addWidget(RzButton2);
    bottom->addWidget(RzButton1);
    form->addLayout(bottom);

    connect(RzButton4, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { RzButton4Click(RzButton4); }); });
    connect(RzButton2, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { RzButton2Click(RzButton2); }); });
    connect(RzButton3, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { RzButton3Click(RzButton3); }); });
    // "Cancel" closes with its modal result; the answer is Choice, not the result.
    connect(RzButton1, &QPushButton::clicked, this, [this] {
        RunGuarded([this] { RzButton1Click(RzButton1); });
        reject();
    });
}

void TMissing::Prepare() {
    Choice = ChoiceCancel;
    Edit1->setText(MissingFile);
}

void TMissing::RzButton4Click(QObject *) {
    if (!OpenDialog1->Execute(this))
        return;
    Label4->setText(OpenDialog1->FileName);
    Label4->setToolTip(OpenDialog1->FileName);
    Label4->setVisible(true);
    RzButton2->setEnabled(true);
}

void TMissing::RzButton2Click(QObject *) {
    Choice = ChoiceReplace;
    close();
}

void TMissing::RzButton3Click(QObject *) {
    Choice = ChoiceDelete;
    done(QDialog::Accepted); // the button's modal result
}

void TMissing::RzButton1Click(QObject *) { Choice = ChoiceCancel; }

} // namespace quillmere
