#include "CustomVariables.h"

#include "CommandPictures.h"
#include "QuillmereModule.h"
#include "ScriptDatabaseWrites.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace quillmere {

namespace {

[[noreturn]] void raise(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Indexed by model column when `setData` builds its UPDATE, so the order must follow the model's
// columns.
const char *const ColumnNames[] = {"VariableName", "VariableValue"};

// The multi-line text editor of the Variable Value column; Tab and Shift+Tab leave it for
// the next and the previous field, as in the other column.
class MultiLineEditor : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override {
        auto *edit = new QPlainTextEdit(parent);
        edit->setMinimumHeight(60);
        edit->setTabChangesFocus(true);
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        static_cast<QPlainTextEdit *>(editor)->setPlainText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
        model->setData(index, static_cast<QPlainTextEdit *>(editor)->toPlainText());
    }

protected:
    // The stock delegate leaves Tab, Backtab and Enter to a plain text editor, so the two tab keys
    // are caught here. Enter still goes to the editor and starts a new line, and Ctrl+Tab isn't
    // treated as leaving the field. Qt reports Shift+Tab as `Key_Backtab`.
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ControlModifier);
            const bool backtab = key->key() == Qt::Key_Backtab;
            if ((tab || backtab) && qobject_cast<QPlainTextEdit *>(object)) {
                auto *editor = static_cast<QWidget *>(object);
                // The text has to be committed before the editor is closed, since closing alone
                // doesn't store it.
                emit commitData(editor);
                emit closeEditor(editor, tab ? EditNextItem : EditPreviousItem);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

} // namespace

// Reads nothing yet: the model has no rows until `select()` is called.
TVariablesTable::TVariablesTable(const QSqlDatabase &db, QObject *parent)
    : QAbstractTableModel(parent), m_db(db) {
    setObjectName(QStringLiteral("ABSTable1"));
}

void TVariablesTable::exec(const QString &sql, const QVariantList &values, qint64 *insertedId) {
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        raise(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        raise(ScriptDatabaseError(m_db, q.lastError()));
    if (insertedId)
        *insertedId = q.lastInsertId().toLongLong();
}

// The result is read in full before the model is reset, so a query that can't run leaves the old
// rows in place. A new row not yet stored is lost.
void TVariablesTable::select() {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT rowid, VariableName, VariableValue FROM Variables ORDER BY rowid")))
        raise(q.lastError().text());
    std::vector<Row> rows;
    while (q.next())
        rows.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Accepts any row number, as `headerData` passes its section on unchecked.
bool TVariablesTable::isPending(int row) const {
    return row >= 0 && row < int(m_rows.size()) && m_rows[row].rowid == 0;
}

// Stores the new row, or does nothing if there is none. Looking for the first one is enough,
// because `insertRows` refuses a second. When the name is missing or the INSERT fails it throws,
// and the row stays new so that it can be posted again.
void TVariablesTable::post() {
    const auto pending =
        std::find_if(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.rowid == 0; });
    if (pending == m_rows.end())
        return;
    if (pending->name.isEmpty())
        raise(QStringLiteral("The new variable has no name: type its name first"));
    exec(QStringLiteral("INSERT INTO Variables (VariableName, VariableValue) VALUES (?, ?)"),
         {pending->name, pending->value}, &pending->rowid);
    const int row = int(pending - m_rows.begin());
    // The row's header changes from "*" to its number, counted from 1.
    emit headerDataChanged(Qt::Vertical, row, row);
}

// Drops only the new row. Edits to stored rows are already in the database by then and can't be
// taken back here. Going from the bottom up keeps the indexes still to be visited valid.
void TVariablesTable::cancel() {
    for (int row = int(m_rows.size()) - 1; row >= 0; --row)
        if (m_rows[row].rowid == 0) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
}

int TVariablesTable::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TVariablesTable::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant TVariablesTable::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()) ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Row &r = m_rows[index.row()];
    return index.column() == ColName ? r.name : r.value;
}

QVariant TVariablesTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section == ColName ? QStringLiteral("$Variable Name (exclude $)")
                                  : QStringLiteral("Variable Value");
    // The row indicator: "*" marks the new row until it is stored.
    return isPending(section) ? QStringLiteral("*") : QString::number(section + 1);
}

Qt::ItemFlags TVariablesTable::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// For a stored row the UPDATE comes first and the memory copy follows, so a failure keeps the old
// text in both. A new row is changed in memory first and inserted as soon as it has a name: typing
// the value "5" stores nothing, then typing the name "x" inserts ("x", "5").
bool TVariablesTable::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= int(m_rows.size()))
        return false;
    Row &r = m_rows[index.row()];
    const QString text = value.toString();
    QString &field = index.column() == ColName ? r.name : r.value;
    // Leaving a cell unchanged counts as success and costs no database write.
    if (field == text)
        return true;
    const bool posted = RunGuarded([&] {
        if (r.rowid != 0) {
            // A column name can't be a bound parameter, so it is put into the SQL from the fixed
            // list; the text itself is bound.
            exec(QStringLiteral("UPDATE Variables SET %1 = ? WHERE rowid = ?")
                     .arg(QLatin1String(ColumnNames[index.column()])),
                 {text, r.rowid});
            field = text;
        } else {
            field = text;
            if (!r.name.isEmpty())
                post();
        }
    });
    // Sent whether or not the write succeeded, so the view shows what the model really holds.
    emit dataChanged(index, index);
    return posted;
}

// Adds one row at a time and only while no other is waiting to be stored. `row` may equal the row
// count, which appends.
bool TVariablesTable::insertRows(int row, int count, const QModelIndex &parent) {
    if (parent.isValid() || count != 1 || row < 0 || row > int(m_rows.size()))
        return false;
    if (std::any_of(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.rowid == 0; }))
        return false;
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, Row{});
    endInsertRows();
    return true;
}

// Works from the last row up, deleting each from the database before the model. With `row` 2 and
// `count` 3 the order is 4, 3, 2; if deleting 3 fails, 4 is gone from both while 2 and 3 remain in
// both. A new row has nothing to delete in the database.
bool TVariablesTable::removeRows(int row, int count, const QModelIndex &parent) {
    if (parent.isValid() || count < 1 || row < 0 || row + count > int(m_rows.size()))
        return false;
    return RunGuarded([&] {
        for (int i = row + count - 1; i >= row; --i) {
            if (m_rows[i].rowid != 0)
                exec(QStringLiteral("DELETE FROM Variables WHERE rowid = ?"), {m_rows[i].rowid});
            beginRemoveRows({}, i, i);
            m_rows.erase(m_rows.begin() + i);
            endRemoveRows();
        }
    });
}

// --- the window

TPHPVariables::TPHPVariables(TVariablesTable *table, QWidget *parent) : QWidget(parent), m_table(table) {
    setObjectName(QStringLiteral("VariablesForm"));
    setWindowFlags(Qt::Dialog);
    setWindowTitle(QStringLiteral("Custom PHP Variables"));
    setFixedSize(457, 452);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(table);
    cxGrid1->setWordWrap(true);
    cxGrid1->setTextElideMode(Qt::ElideRight);
    cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGrid1->setColumnWidth(TVariablesTable::ColName, 173);
    cxGrid1->setItemDelegateForColumn(TVariablesTable::ColValue, new MultiLineEditor(cxGrid1));
    cxGrid1->setColumnWidth(TVariablesTable::ColValue, 130);
    box->addWidget(cxGrid1, 1);

    Navigator = new QToolBar(this);
    Navigator->setObjectName(QStringLiteral("Navigator"));
    auto go = [this](int row) {
        if (m_table && m_table->rowCount() > 0)
            cxGrid1->setCurrentIndex(m_table->index(std::clamp(row, 0, m_table->rowCount() - 1),
                                                    std::max(0, cxGrid1->currentIndex().column())));
    };
    auto current = [this] { return cxGrid1->currentIndex().row(); };
    // The navigator's buttons show pictures, their captions as hints: all ten fit the window.
    static const QHash<QString, const char *> pictures{
        {"First", "go-first"},    {"Prior", "go-previous"},   {"Next", "go-next"},
        {"Last", "go-last"},      {"Insert", "list-add"},     {"Delete", "list-remove"},
        {"Edit", "document-edit"}, {"Post", "dialog-ok-apply"}, {"Cancel", "dialog-cancel"},
        {"Refresh", "view-refresh"}};
    auto command = [this](const QString &caption, std::function<void()> run) {
        Navigator->addAction(CommandPicture(QLatin1String(pictures.value(caption)), caption), caption, this,
                             [this, run] {
                                 if (m_table)
                                     RunGuarded(run);
                             });
    };
    command(QStringLiteral("First"), [go] { go(0); });
    command(QStringLiteral("Prior"), [go, current] { go(current() - 1); });
    command(QStringLiteral("Next"), [go, current] { go(current() + 1); });
    command(QStringLiteral("Last"), [go, this] { go(m_table->rowCount() - 1); });
    command(QStringLiteral("Insert"), [this] {
        // A new row that has a name is stored before the next one starts.
        m_table->post();
        for (int row = 0; row < m_table->rowCount(); ++row)
            if (m_table->isPending(row)) {
                cxGrid1->setCurrentIndex(m_table->index(row, TVariablesTable::ColName));
                cxGrid1->edit(cxGrid1->currentIndex());
                return;
            }
        const int row = m_table->rowCount();
        if (m_table->insertRow(row)) {
            cxGrid1->setCurrentIndex(m_table->index(row, TVariablesTable::ColName));
            cxGrid1->edit(cxGrid1->currentIndex());
        }
    });
    command(QStringLiteral("Delete"), [this, current] {
        if (current() >= 0)
            m_table->removeRow(current());
    });
    command(QStringLiteral("Edit"), [this] { cxGrid1->edit(cxGrid1->currentIndex()); });
    command(QStringLiteral("Post"), [this] {
        // An open editor hands its text over as it loses the focus.
        cxGrid1->setFocus();
        m_table->post();
    });
    command(QStringLiteral("Cancel"), [this] { m_table->cancel(); });
    command(QStringLiteral("Refresh"), [this] { m_table->select(); });
    box->addWidget(Navigator);
}

void TPHPVariables::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Centres the window on every show event, so an earlier position isn't kept. The frame size is
    // used to count the title bar: on a free area of 1920 by 1040 at the origin, a 457 by 480
    // frame goes to (731, 279).
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() -
             QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

} // namespace quillmere
