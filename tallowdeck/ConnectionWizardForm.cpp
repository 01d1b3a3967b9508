// The form of the connection wizard: the header with its pictures, the pages Server and
// Database, the error dialog and the settings store that keeps the texts, wired to the
// wizard's handlers.
#include "ConnectionWizard.h"

#include "PropertySaver.h"
#include "RegistryBackEnd.h"
#include "ui/TaskDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tallowdeck {

namespace {

// Text colour of the labels, and below it the background of the input fields.
const QColor labelColour(59, 90, 130);
const QColor editColour(234, 242, 251);

QPixmap drawIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 120), 1.5));
    p.setBrush(QColor(110, 150, 210));
    // The body comes first, so that the two ellipses drawn after it cover its straight top and
    // bottom edges and make it a drum. The orange plus to its right is centred on (26, 17).
    p.drawRect(QRectF(4, 9, 18, 16));
    p.drawEllipse(QRectF(4, 5, 18, 8));
    p.drawEllipse(QRectF(4, 21, 18, 8));
    p.setPen(QPen(QColor(200, 120, 20), 3));
    p.drawLine(QPointF(22, 17), QPointF(30, 17));
    p.drawLine(QPointF(26, 12), QPointF(26, 22));
    return pixmap;
}

// Three database drums joined by a line, fading to the right.
QPixmap drawBanner() {
    QPixmap pixmap(94, 50);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 175, 210), 2));
    // Drawn before the drums, which then cover it except in the gaps between them.
    p.drawLine(QPointF(10, 30), QPointF(84, 30));
    for (int i = 0; i < 3; ++i) {
        // The drums start at x = 4, 34 and 64, each 20 wide, so the last ends at 84, where the
        // line ends too.
        const qreal x = 4 + i * 30;
        p.setPen(QPen(QColor(40, 70, 120), 1));
        // Each step lightens the fill, from (110, 150, 210) to (190, 210, 240) for the third drum.
        // More drums or bigger steps must keep each channel at 255 or below.
        p.setBrush(QColor(110 + i * 40, 150 + i * 30, 210 + i * 15));
        p.drawRect(QRectF(x, 18, 20, 20));
        p.drawEllipse(QRectF(x, 13, 20, 9));
        p.drawEllipse(QRectF(x, 34, 20, 9));
    }
    return pixmap;
}

// The parent owns the label. palette() gives a read-only reference, so a copy is changed and set
// back.
QLabel *label(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, labelColour);
    l->setPalette(pal);
    return l;
}

void colourEdit(QWidget *edit) {
    QPalette pal = edit->palette();
    // Base is the role behind entered text, which is why this serves the combo box as well as the
    // line edits.
    pal.setColor(QPalette::Base, editColour);
    edit->setPalette(pal);
}

// The object name is also the part before the dot in the saver's property list, as in
// "sUserName.Text", so keep the two alike when renaming a field.
QLineEdit *edit(const char *name, QWidget *parent) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    colourEdit(e);
    return e;
}

// The bevel and company line at the foot of each page.
void addFooter(QVBoxLayout *layout, QWidget *page) {
    auto *bevel = new QFrame(page);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bevel);
    QLabel *company = label(form::footerText, page);
    company->setFont(QFont(QStringLiteral("Small Fonts"), 7));
    layout->addWidget(company);
}

void addButtons(QVBoxLayout *layout, QPushButton *first, QPushButton *second) {
    auto *row = new QHBoxLayout;
    // The stretch takes the spare width and pushes both buttons to the right edge, the first one
    // left of the second.
    row->addStretch();
    row->addWidget(first);
    row->addWidget(second);
    layout->addLayout(row);
}

} // namespace

// Called once, by the constructor, before FormCreate, which uses the pages made here. Every widget
// and helper object gets a parent, directly or through its layout, so Qt deletes them with the
// wizard.
void TConnection::buildForm() {
    setObjectName(QStringLiteral("Connection"));
    setWindowTitle(QStringLiteral("Tallowdeck"));
    setFixedSize(418, 364);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto *outer = new QVBoxLayout(this);
    // No margins or spacing, so the header reaches the window's edges and the pages follow
    // directly below it.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QFrame(this);
    header->setFixedHeight(50);
    // Without this a plain frame doesn't paint its own background, and the white set below would
    // not show.
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, Qt::white);
    header->setPalette(headerPalette);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 0, 0);
    auto *icon = new QLabel(header);
    icon->setPixmap(drawIcon());
    icon->setFixedSize(32, 32);
    headerRow->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    QLabel *title = label(QStringLiteral("Connection"), header);
    title->setFont(QFont(QStringLiteral("Verdana"), 12));
    titles->addWidget(title);
    titles->addWidget(label(QStringLiteral("Connect directly to a MySQL Server"), header));
    headerRow->addLayout(titles);
    // Keeps the titles next to the icon and moves the banner to the right edge.
    headerRow->addStretch();
    auto *banner = new QLabel(header);
    banner->setPixmap(drawBanner());
    banner->setFixedSize(94, 50);
    headerRow->addWidget(banner);
    outer->addWidget(header);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("sPageControl1"));
    outer->addWidget(pages);

    sServer = new QWidget(pages);
    sServer->setObjectName(QStringLiteral("sServer"));
    auto *serverLayout = new QVBoxLayout(sServer);
    serverLayout->addWidget(label(QStringLiteral("Please enter your MySQL Database Connection"), sServer));
    auto *fields = new QFormLayout;
    sUserName = edit("sUserName", sServer);
    sPassword = edit("sPassword", sServer);
    sPassword->setEchoMode(QLineEdit::Password);
    sIP = edit("sIP", sServer);
    sPort = edit("sPort", sServer);
    // MySQL's usual port, as a starting value. The port is among the saved properties, so a stored
    // text can replace it.
    sPort->setText(QStringLiteral("3306"));
    // Sends the field's events to eventFilter, which keeps out typed characters other than digits.
    sPort->installEventFilter(this);
    fields->addRow(label(QStringLiteral("UserName:"), sServer), sUserName);
    fields->addRow(label(QStringLiteral("Password:"), sServer), sPassword);
    fields->addRow(label(QStringLiteral("Server:"), sServer), sIP);
    fields->addRow(label(QStringLiteral("Port:"), sServer), sPort);
    serverLayout->addLayout(fields);
    serverLayout->addStretch();
    sContinue = form::button("sContinue", QStringLiteral("&Continue>"), sServer);
    // Stays disabled until sUserNameChange finds enough filled in.
    sContinue->setEnabled(false);
    serverCancelButton = form::button("sButton2", QStringLiteral("&Cancel"), sServer);
    addButtons(serverLayout, sContinue, serverCancelButton);
    addFooter(serverLayout, sServer);
    // The handlers select pages by their widget and not by tab number, so their order here matters
    // only for display.
    pages->addTab(sServer, QStringLiteral("Server"));

    sDatabase = new QWidget(pages);
    sDatabase->setObjectName(QStringLiteral("sDatabase"));
    auto *databaseLayout = new QVBoxLayout(sDatabase);
    databaseLayout->addWidget(label(QStringLiteral("Select a Database for connection..."), sDatabase));
    // Not editable, so only a name listed by the server can be chosen.
    sDatabaseList = new QComboBox(sDatabase);
    sDatabaseList->setObjectName(QStringLiteral("sDatabaseList"));
    colourEdit(sDatabaseList);
    auto *listRow = new QFormLayout;
    listRow->addRow(label(QStringLiteral("Database:"), sDatabase), sDatabaseList);
    databaseLayout->addLayout(listRow);
    databaseLayout->addStretch();
    sFinish = form::button("sFinish", QStringLiteral("&Finish"), sDatabase);
    // Enabled by sDatabaseListSelect once a database has been set.
    sFinish->setEnabled(false);
    databaseCancelButton = form::button("sButton4", QStringLiteral("&Cancel"), sDatabase);
    addButtons(databaseLayout, sFinish, databaseCancelButton);
    addFooter(databaseLayout, sDatabase);
    pages->addTab(sDatabase, QStringLiteral("Database"));

    // One dialog serves all connection errors: the fixed parts are set here, and
    // ShowConnectionError fills in Content each time before showing it.
    errorDialog = new ui::TaskDialog(this);
    errorDialog->setObjectName(QStringLiteral("JSDialog1"));
    errorDialog->Title = QStringLiteral("MySQL Connection Error");
    errorDialog->Instruction = QStringLiteral("Please check the error report below..");
    errorDialog->Icon = ui::tdiError;
    errorDialog->Buttons = ui::tdbOK;

    storage = new TqvStorage(this);
    storage->setObjectName(QStringLiteral("qvStorage1"));
    registryData = new TqvRegData(this);
    registryData->setObjectName(QStringLiteral("qvRegData1"));
    propertySaver = new TqvPropSaver(this);
    propertySaver->setObjectName(QStringLiteral("qvPropSaver1"));
    // The saver works through the storage, and the storage through the registry data. Key and path
    // are set before the saver is attached to this chain.
    storage->SetActive(true);
    storage->SetStorageData(registryData);
    registryData->RootKey = TqvRegData::rkCurrentUser;
    registryData->SetRootPath(QStringLiteral("Software\\Brindlecove\\Tallowdeck"));
    propertySaver->SetStorage(storage);
    propertySaver->SetRootSection(QStringLiteral("Connection.MySQL"));
    // Only what is listed here is kept, so a new field on the Server page is forgotten between
    // runs until it is added. Leave the password out.
    propertySaver->SetProperties(
        {QStringLiteral("sUserName.Text"), QStringLiteral("sPort.Text"), QStringLiteral("sIP.Text")});
    propertySaver->SetOptions({});
    propertySaver->SetFormPlacementOptions({});
    propertySaver->SetWhenLoad(TqvPropSaver::wlOnCreate);
    propertySaver->SetWhenSave(TqvPropSaver::wsOnClose);

    // Connected before loading, so that the restored texts enable Continue too.
    for (QLineEdit *e : {sUserName, sPassword, sIP})
        connect(e, &QLineEdit::textChanged, this, [this] { guarded([this] { sUserNameChange(); }); });
    // sContinueClick throws on a bad port, and Qt does not support exceptions that leave a slot,
    // so handlers that do real work run inside guarded.
    connect(sContinue, &QPushButton::clicked, this, [this] { guarded([this] { sContinueClick(); }); });
    // Needs no disconnect of its own: FormCloseQuery closes a connection that is still open when
    // the result is Rejected.
    connect(serverCancelButton, &QPushButton::clicked, this, [this] { closeWith(Rejected); });
    // The activated signal comes only from a choice by the user, so filling the list and setting
    // its index to -1 in sContinueClick don't trigger the handler.
    connect(sDatabaseList, &QComboBox::activated, this,
            [this](int index) { guarded([&] { sDatabaseListSelect(index); }); });
    // Not wrapped, since closeWith only stores the result and closes, and closeEvent guards its
    // own query.
    connect(sFinish, &QPushButton::clicked, this, [this] { closeWith(Accepted); });
    connect(databaseCancelButton, &QPushButton::clicked, this,
            [this] { guarded([this] { databaseCancelClick(); }); });
}

} // namespace tallowdeck
