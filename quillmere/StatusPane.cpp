/*
 * Stores what a run reports, shows it in batches, and turns clicks on the pane into actions on
 * AddInModule. The text and position setters and AddRow() keep their value and call changed(),
 * which runs Flush() at once or arms m_flushTimer; Flush() moves the stored values into the
 * widgets. The one button has two modes told apart by its caption: as Cancel it sets
 * AddInModule->Terminated, otherwise it closes the pane. A double-click gets the row's record
 * through RecordOf() and opens its result or the script that failed.
 */
#include "StatusPane.h"

#include "QuillmereModule.h"
#include "TreeEvent.h"
#include "ui/TaskDialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMetaMethod>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <utility>

namespace quillmere {

// CancelCloseClick() compares the button's text with this, ampersand included, so the caption also
// decides what a click does.
const char *const CancelCaption = "&Cancel";

namespace {

constexpr int RecordRole = Qt::UserRole + 1;

// The margin of size/16 leaves room for the outline, half of which falls outside the rectangle.
// Size 48 gives a pen 3 wide and a 42 by 42 rectangle at (3, 3); size 16 gives a pen 1 wide and a
// 14 by 14 rectangle at (1, 1).
QPixmap picture(int size, const QColor &colour, const std::function<void(QPainter &, QRectF)> &draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), size / 16.0));
    p.setBrush(colour);
    draw(p, QRectF(size / 16.0, size / 16.0, size - size / 8.0, size - size / 8.0));
    return pixmap;
}

// Error: a red disc with a cross. Success: a green disc with a tick. Index 1 is unused.
QList<QIcon> rowImages() {
    const QPixmap error = picture(16, QColor(0xc62828), [](QPainter &p, QRectF r) {
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    });
    const QPixmap success = picture(16, QColor(0x2e7d32), [](QPainter &p, QRectF r) {
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
    });
    return {QIcon(error), QIcon(), QIcon(success)};
}

// The decorations of the header panel: a script page with a gear-like wheel.
QPixmap headerPicture(const QColor &colour) {
    return picture(48, colour, [](QPainter &p, QRectF r) {
        p.drawRoundedRect(r.adjusted(6, 2, -6, -2), 4, 4);
        p.setPen(QPen(Qt::white, 3));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(14, 13 + i * 7), QPointF(34 - (i % 2) * 6, 13 + i * 7));
    });
}

QString timeText() { return QLocale().toString(QTime::currentTime(), QLocale::LongFormat); }

// A row of the list. A pane keeps one per mail of its batch: the row holds its icon, texts
// and record as they are, and hands them out when asked, instead of the item's per-column
// value lists.
class RunRow : public QTreeWidgetItem {
public:
    RunRow(const QIcon &icon, const QStringList &columns, TProcessItem *record)
        : m_icon(icon), m_columns(columns), m_record(record) {}
    // Column 0 carries the icon and the record, so the texts are shifted by one: column 1 shows
    // m_columns[0], column 4 shows m_columns[3]. Whatever is not matched here falls through to the
    // base class.
    QVariant data(int column, int role) const override {
        if (column == 0 && role == RecordRole)
            return QVariant::fromValue<void *>(m_record);
        if (column == 0 && role == Qt::DecorationRole)
            return m_icon;
        if (column >= 1 && column <= m_columns.size() && (role == Qt::DisplayRole || role == Qt::EditRole))
            return m_columns[column - 1];
        return QTreeWidgetItem::data(column, role);
    }

private:
    QIcon m_icon;
    QStringList m_columns;
    // Not owned; it has to outlive the row, because a double-click reads it.
    TProcessItem *m_record;
};

} // namespace

TadxOlForm2::TadxOlForm2(QWidget *parent) : addin::OlForm(parent) {
    setObjectName(QStringLiteral("adxOlForm2"));
    setWindowTitle(QStringLiteral("Quillmere - Processor"));
    resize(623, 300);
    ImageList1 = rowImages();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    RzPanel1 = new QWidget(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    // 53 pixels high, taller while the label needs more lines.
    RzPanel1->setMinimumHeight(53);
    RzPanel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    RzPanel1->setAutoFillBackground(true);
    QPalette gradient = RzPanel1->palette();
    QLinearGradient g(0, 0, 0, 53);
    g.setColorAt(0, QColor(0xf4f6fb));
    g.setColorAt(1, QColor(0xc9d3e6));
    gradient.setBrush(QPalette::Window, g);
    RzPanel1->setPalette(gradient);
    Image1 = new QLabel(RzPanel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(48, 48);
    Image1->setPixmap(headerPicture(QColor(0x4f5b93)));
    // The label starts at 67, 6 and the bar at 64, 25; the label takes the width up to the
    // right picture and wraps, so that a long message is shown whole.
    ProcessingLabel = new QLabel(RzPanel1);
    ProcessingLabel->setObjectName(QStringLiteral("ProcessingLabel"));
    ProcessingLabel->setMinimumHeight(16);
    ProcessingLabel->setContentsMargins(3, 0, 0, 0);
    ProcessingLabel->setWordWrap(true);
    ProcessingLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ignored keeps a long message from widening the pane. A new QSizePolicy has height-for-width
    // off, so it is switched on for the layout to ask how tall the wrapped text is.
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    ProcessingLabel->setSizePolicy(wrapping);
    ProgressBar1 = new QProgressBar(RzPanel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedSize(231, 16);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    Image2 = new QLabel(RzPanel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFixedSize(48, 48);
    Image2->setPixmap(headerPicture(QColor(0x6d4c41)));
    auto *header = new QHBoxLayout(RzPanel1);
    header->setContentsMargins(0, 2, 2, 2);
    header->setSpacing(0);
    header->addWidget(Image1, 0, Qt::AlignTop);
    auto *progress = new QVBoxLayout;
    progress->setContentsMargins(16, 4, 8, 4);
    progress->setSpacing(3);
    progress->addWidget(ProcessingLabel);
    progress->addWidget(ProgressBar1, 0, Qt::AlignLeft);
    progress->addStretch(1);
    header->addLayout(progress, 1);
    header->addWidget(Image2, 0, Qt::AlignTop);
    column->addWidget(RzPanel1);

    ElTree1 = new QTreeWidget(this);
    ElTree1->setObjectName(QStringLiteral("ElTree1"));
    ElTree1->setRootIsDecorated(false);
    ElTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ElTree1->setSelectionMode(QAbstractItemView::SingleSelection);
    ElTree1->setUniformRowHeights(true);
    ElTree1->setIconSize(QSize(16, 16));
    ElTree1->setHeaderLabels({QStringLiteral("Status"), QStringLiteral("Email"),
                              QStringLiteral("Processed Time"), QStringLiteral("Result"),
                              QStringLiteral("Script")});
    ElTree1->header()->setFixedHeight(22);
    // The widths add up to 708, more than the initial window width of 623, so the list scrolls
    // sideways until the pane is widened.
    const int widths[] = {37, 291, 109, 83, 188};
    for (int i = 0; i < 5; ++i)
        ElTree1->setColumnWidth(i, widths[i]);
    column->addWidget(ElTree1, 1);

    RzPanel2 = new QWidget(this);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setFixedHeight(37);
    RzPanel2->setAutoFillBackground(true);
    RzPanel2->setPalette(gradient);
    auto *buttons = new QHBoxLayout(RzPanel2);
    buttons->setContentsMargins(6, 4, 8, 4);
    buttons->addStretch(1);
    CancelCloseButton = new QPushButton(QString::fromLatin1(CancelCaption), RzPanel2);
    CancelCloseButton->setObjectName(QStringLiteral("RzButton1"));
    CancelCloseButton->setFlat(false);
    CancelCloseButton->setAttribute(Qt::WA_Hover);
    buttons->addWidget(CancelCloseButton);
    column->addWidget(RzPanel2);

    RzStatusBar1 = new QStatusBar(this);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    RzStatusBar1->setFixedHeight(19);
    RzStatusBar1->setSizeGripEnabled(false);
    RzStatusPane1 = new QLabel(QStringLiteral("Success:: 0 of 0"), RzStatusBar1);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    RzProgressStatus1 = new QProgressBar(RzStatusBar1);
    RzProgressStatus1->setObjectName(QStringLiteral("RzProgressStatus1"));
    // Not driven: no parts, empty.
    RzProgressStatus1->setTextVisible(false);
    RzProgressStatus1->setMaximumWidth(100);
    RzProgressStatus1->setRange(0, 1);
    RzProgressStatus1->setValue(0);
    RzClockStatus1 = new QLabel(timeText(), RzStatusBar1);
    RzClockStatus1->setObjectName(QStringLiteral("RzClockStatus1"));
    RzStatusPane2 = new QLabel(QStringLiteral("Errors:: 0"), RzStatusBar1);
    RzStatusPane2->setObjectName(QStringLiteral("RzStatusPane2"));
    QPalette red = RzStatusPane2->palette();
    red.setColor(QPalette::WindowText, QColor(128, 64, 64));
    RzStatusPane2->setPalette(red);
    RzStatusBar1->addWidget(RzStatusPane1, 1);
    RzStatusBar1->addWidget(RzProgressStatus1);
    RzStatusBar1->addWidget(RzClockStatus1);
    RzStatusBar1->addWidget(RzStatusPane2, 1);
    column->addWidget(RzStatusBar1);

    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, [this] { RzClockStatus1->setText(timeText()); });
    m_clock->start();
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &TadxOlForm2::Flush);

    OnCreate.bind(this, &TadxOlForm2::adxOlFormCreate);
    connect(CancelCloseButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { CancelCloseClick(CancelCloseButton); }); });
    connect(ElTree1, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { ElTree1DblClick(ElTree1); }); });
}

// The cast has to name the type RunRow stored, since the pointer travels as void. A null row, or
// an item that has no value for RecordRole, gives null.
TProcessItem *TadxOlForm2::RecordOf(const QTreeWidgetItem *row) {
    return row ? static_cast<TProcessItem *>(row->data(0, RecordRole).value<void *>()) : nullptr;
}

// Cancel leaves Terminated set, so it is cleared here for the new pane.
void TadxOlForm2::adxOlFormCreate(QObject *) {
    if (AddInModule)
        AddInModule->Terminated = false;
}

void TadxOlForm2::CancelCloseClick(QObject *) {
    if (CancelCloseButton->text() == QLatin1String(CancelCaption)) {
        if (AddInModule)
            AddInModule->Terminated = true;
        // Cancelling is a request: the pane stays open and the button stays disabled until
        // EnableCancelButton() or ShowCloseButton() enables it again.
        CancelCloseButton->setEnabled(false);
    } else {
        Close();
    }
}

void TadxOlForm2::ElTree1DblClick(QObject *) {
    const QList<QTreeWidgetItem *> selected = ElTree1->selectedItems();
    TProcessItem *record = selected.isEmpty() ? nullptr : RecordOf(selected.first());
    if (!record || !AddInModule)
        return;
    if (record->Success)
        AddInModule->ShowResultBrowser(record);
    else
        openScriptAtError(record->ErrorObject, record->Script);
}

// Brings the script manager forward, selects the script's node, has the manager open it, then
// marks the error in the script's page. AddInModule is used unchecked, so the caller has to test
// it first, as ElTree1DblClick() does.
void TadxOlForm2::openScriptAtError(TErrorObject *error, TTreeEvent *script) {
    QWidget *manager = AddInModule->ScriptEngine;
    if (!manager)
        return;
    manager->show();
    manager->raise();
    manager->activateWindow();
    if (!script)
        return;
    // The script's node, when it is one of the manager's tree; a removed script has none, and
    // the manager's selection is some other script.
    QTreeWidgetItem *node = nullptr;
    if (auto *tree = manager->findChild<QTreeWidget *>(QStringLiteral("ElTree1"))) {
        // ELTreeItem is compared by address and not dereferenced, because the item may be gone.
        // What is used afterwards is the node met while walking the live tree.
        for (QTreeWidgetItemIterator it(tree); *it && !node; ++it)
            if (*it == script->ELTreeItem)
                node = *it;
        if (node) {
            for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
                p->setExpanded(true);
            tree->scrollToItem(node, QAbstractItemView::EnsureVisible);
            tree->setCurrentItem(node);
            tree->setFocus();
        }
    }
    if (!node) {
        ui::ShowMessage(QStringLiteral("The script %1 has been removed from the script manager since this "
                                       "run; there is no script to open.")
                            .arg(script->FileName),
                        QStringLiteral("Quillmere"), manager);
        return;
    }
    // Opens the script in its editor page, or brings its page forward.
    const QMetaObject *meta = manager->metaObject();
    // The handler is looked up by signature because the manager is known here just as a QWidget;
    // it may take a sender or no argument. With neither form nothing is invoked, and the steps
    // below work on a page that is already there.
    if (meta->indexOfMethod("ElTree1DblClick(QObject*)") >= 0)
        QMetaObject::invokeMethod(manager, "ElTree1DblClick", Q_ARG(QObject *, manager));
    else if (meta->indexOfMethod("ElTree1DblClick()") >= 0)
        QMetaObject::invokeMethod(manager, "ElTree1DblClick");

    // Read after the handler has run, since opening the script can set it.
    QObject *page = script->Script;
    if (!page || !error)
        return;
    if (AddInModule->MarkErrorLine)
        AddInModule->MarkErrorLine(page, error->LineNo - 1, QString::fromUtf8(error->ErrorMessage));
    for (const char *name : {"ErrorPanel", "ErrorSplitter"})
        if (auto *w = page->findChild<QWidget *>(QLatin1String(name)))
            w->show();
    if (auto *list = page->findChild<QListWidget *>(QStringLiteral("ErrorList"))) {
        auto *line = new QListWidgetItem(ErrorListLine(*error), list);
        line->setData(Qt::UserRole, QVariant::fromValue<void *>(error));
    }
}

// Before the first flush m_sinceFlush is invalid, so the first change shows at once. With the last
// flush 30 ms ago the timer is armed for the other 70 ms; further changes leave it running, as its
// deadline already fits. A run that keeps the event loop waiting still gets its output into the
// widgets, because the first change after 100 ms flushes directly.
void TadxOlForm2::changed() {
    if (!m_sinceFlush.isValid() || m_sinceFlush.elapsed() >= FlushIntervalMs)
        Flush();
    else if (!m_flushTimer->isActive())
        m_flushTimer->start(int(FlushIntervalMs - m_sinceFlush.elapsed()));
}

void TadxOlForm2::Flush() {
    // A direct call may come while the timer is armed; stopping it avoids a second flush with
    // nothing new.
    m_flushTimer->stop();
    m_sinceFlush.start();
    // Taking the value also empties the optional, so a later flush leaves the label alone unless
    // new text came. Of several texts set between two flushes the last one is shown, whereas rows
    // are all kept.
    if (m_processingText)
        ProcessingLabel->setText(*std::exchange(m_processingText, std::nullopt));
    if (m_position)
        ProgressBar1->setValue(*std::exchange(m_position, std::nullopt));
    if (m_errorText)
        RzStatusPane2->setText(*std::exchange(m_errorText, std::nullopt));
    if (m_successText)
        RzStatusPane1->setText(*std::exchange(m_successText, std::nullopt));
    if (!m_newRows.isEmpty()) {
        // The list follows the newest row unless the user has scrolled away from the end.
        QScrollBar *bar = ElTree1->verticalScrollBar();
        // Has to be read before the rows go in, because they raise the maximum. An empty list has
        // 0 for both and counts as being at the end.
        const bool atEnd = bar->value() == bar->maximum();
        QList<QTreeWidgetItem *> rows;
        rows.reserve(m_newRows.size());
        // The pending list is emptied as the loop takes it over. An image index outside ImageList1
        // gives an empty icon, and texts past the fourth are dropped, as four columns follow
        // Status.
        for (const NewRow &r : std::exchange(m_newRows, {}))
            rows.append(new RunRow(ImageList1.value(r.image), r.columns.mid(0, 4), r.record));
        ElTree1->addTopLevelItems(rows);
        if (atEnd)
            ElTree1->scrollToBottom();
    }
}

void TadxOlForm2::SetProcessingText(const QString &text) {
    m_processingText = text;
    changed();
}

// The range is applied at once and the position waits for Flush(). QProgressBar ignores a value
// outside its range, so the range must be in place first: after SetProgress(0, 50, 0), a position
// of 20 shows as 40 percent.
void TadxOlForm2::SetProgress(int minimum, int maximum, int position) {
    ProgressBar1->setRange(minimum, maximum);
    m_position = position;
    changed();
}

void TadxOlForm2::SetProgressPosition(int position) {
    m_position = position;
    changed();
}

// The new caption switches CancelCloseClick() to its closing branch, and enabling is needed
// because an earlier Cancel may have disabled the button.
void TadxOlForm2::ShowCloseButton() {
    Flush();
    CancelCloseButton->setText(QStringLiteral("Close"));
    CancelCloseButton->setEnabled(true);
}

// Leaves the caption alone, so while it still reads Cancel the next click sets Terminated again.
void TadxOlForm2::EnableCancelButton() { CancelCloseButton->setEnabled(true); }

void TadxOlForm2::SetErrorText(const QString &text) {
    m_errorText = text;
    changed();
}

void TadxOlForm2::SetSuccessText(const QString &text) {
    m_successText = text;
    changed();
}

// No tree item is made yet; the record pointer waits in m_newRows, so the record must still exist
// when the row is flushed and used.
void TadxOlForm2::AddRow(int image, const QStringList &columns, TProcessItem *record) {
    m_newRows.append({image, columns, record});
    changed();
}

QString ErrorListLine(const TErrorObject &error) {
    return QString::fromUtf8(error.ErrorTime) + QStringLiteral(" [LineNo] ") + QString::number(error.LineNo) +
           QStringLiteral(" [ERROR] ") + QString::fromUtf8(error.ErrorMessage);
}

} // namespace quillmere
