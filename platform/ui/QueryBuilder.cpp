#include "QueryBuilder.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>
#include <vector>

namespace ui {

namespace {

enum class Tok { End, Word, Quoted, Number, String, Symbol, Param };

struct Token {
    Tok kind;
    QString text;
    int pos;
};

struct ParseFailure {
    int pos;
    QString text;
};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

std::vector<Token> tokenize(const QString &s) {
    std::vector<Token> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('#') || s.mid(i, 2) == QLatin1String("--")) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
        } else if (s.mid(i, 2) == QLatin1String("/*")) {
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                throw ParseFailure{i, QStringLiteral("Unterminated comment")};
            i = end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            const int start = i++;
            while (true) {
                if (i >= n)
                    throw ParseFailure{start, c == QLatin1Char('`')
                                                  ? QStringLiteral("Unterminated quoted name")
                                                  : QStringLiteral("Unterminated string")};
                if (s[i] == QLatin1Char('\\') && c != QLatin1Char('`')) {
                    i += 2;
                    continue;
                }
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back(
                {c == QLatin1Char('`') ? Tok::Quoted : Tok::String, s.mid(start, i - start), start});
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            const int start = i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('.')))
                ++i;
            out.push_back({Tok::Number, s.mid(start, i - start), start});
        } else if (isWordChar(c) || c == QLatin1Char('@')) {
            const int start = i++;
            while (i < n && (isWordChar(s[i]) || s[i] == QLatin1Char('@')))
                ++i;
            out.push_back({Tok::Word, s.mid(start, i - start), start});
        } else if (c == QLatin1Char('?')) {
            out.push_back({Tok::Param, QStringLiteral("?"), i++});
        } else {
            static const QStringList two{QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"),
                                         QStringLiteral("!="), QStringLiteral("||"), QStringLiteral("&&"),
                                         QStringLiteral("<<"), QStringLiteral(">>")};
            if (s.mid(i, 3) == QLatin1String("<=>")) {
                out.push_back({Tok::Symbol, s.mid(i, 3), i});
                i += 3;
            } else if (two.contains(s.mid(i, 2))) {
                out.push_back({Tok::Symbol, s.mid(i, 2), i});
                i += 2;
            } else if (QStringLiteral("=<>+-*/%(),.;!~^&|").contains(c)) {
                out.push_back({Tok::Symbol, QString(c), i++});
            } else {
                throw ParseFailure{i, QStringLiteral("Unexpected character \"%1\"").arg(c)};
            }
        }
    }
    out.push_back({Tok::End, QString(), int(s.size())});
    return out;
}

const QStringList reservedAfterItem{QStringLiteral("from"),   QStringLiteral("where"),
                                    QStringLiteral("group"),  QStringLiteral("having"),
                                    QStringLiteral("order"),  QStringLiteral("limit"),
                                    QStringLiteral("join"),   QStringLiteral("inner"),
                                    QStringLiteral("left"),   QStringLiteral("right"),
                                    QStringLiteral("cross"),  QStringLiteral("natural"),
                                    QStringLiteral("on"),     QStringLiteral("using"),
                                    QStringLiteral("union"),  QStringLiteral("straight_join"),
                                    QStringLiteral("and"),    QStringLiteral("or"),
                                    QStringLiteral("xor"),    QStringLiteral("not"),
                                    QStringLiteral("like"),   QStringLiteral("in"),
                                    QStringLiteral("is"),     QStringLiteral("between"),
                                    QStringLiteral("asc"),    QStringLiteral("desc"),
                                    QStringLiteral("select"), QStringLiteral("regexp"),
                                    QStringLiteral("outer"),  QStringLiteral("offset"),
                                    QStringLiteral("then"),   QStringLiteral("else"),
                                    QStringLiteral("end"),    QStringLiteral("when"),
                                    QStringLiteral("div"),    QStringLiteral("mod")};

class Parser {
public:
    Parser(const QString &sql, SelectStatement *st) : m_sql(sql), m_t(tokenize(sql)), m_st(st) {}

    void statement() {
        select(true);
        accept(QStringLiteral(";"));
        if (cur().kind != Tok::End)
            fail(QStringLiteral("Unexpected \"%1\" after the end of the statement").arg(cur().text));
    }

private:
    const Token &cur() const { return m_t[m_i]; }
    bool is(const QString &word) const {
        return (cur().kind == Tok::Word || cur().kind == Tok::Symbol) &&
               cur().text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool accept(const QString &word) {
        if (!is(word))
            return false;
        ++m_i;
        return true;
    }
    [[noreturn]] void fail(const QString &text) const { throw ParseFailure{cur().pos, text}; }
    QString found() const {
        return cur().kind == Tok::End ? QStringLiteral("the end of the text")
                                      : QLatin1Char('"') + cur().text + QLatin1Char('"');
    }
    void expect(const QString &word) {
        if (!accept(word))
            fail(QStringLiteral("\"%1\" expected but %2 found").arg(word.toUpper(), found()));
    }
    bool isName() const {
        return cur().kind == Tok::Quoted ||
               (cur().kind == Tok::Word && !reservedAfterItem.contains(cur().text.toLower()));
    }
    QString name() {
        if (!isName())
            fail(QStringLiteral("Name expected but %1 found").arg(found()));
        return m_t[m_i++].text;
    }
    QString text(int fromToken) const {
        const int start = m_t[fromToken].pos;
        const Token &last = m_t[m_i - 1];
        return m_sql.mid(start, last.pos + last.text.size() - start);
    }

    void select(bool top) {
        expect(QStringLiteral("select"));
        const int head = m_i;
        while (accept(QStringLiteral("distinct")) || accept(QStringLiteral("all")) ||
               accept(QStringLiteral("distinctrow")) || accept(QStringLiteral("sql_calc_found_rows")))
            ;
        if (top && m_i > size_t(head))
            m_st->modifiers = text(head);
        do {
            const int from = m_i;
            if (!accept(QStringLiteral("*"))) {
                expr();
                if (accept(QStringLiteral("as")))
                    alias();
                else if (isName() || cur().kind == Tok::String)
                    alias();
            }
            if (top)
                m_st->columns << text(from);
        } while (accept(QStringLiteral(",")));
        // The text of the section parsed by `f`, kept for the top-level statement.
        const auto section = [&](QString SelectStatement::*field, const std::function<void()> &f) {
            const int from = m_i;
            f();
            if (top)
                m_st->*field = text(from);
        };
        if (accept(QStringLiteral("from")))
            section(&SelectStatement::from, [&] { tableRefs(top); });
        if (accept(QStringLiteral("where")))
            section(&SelectStatement::where, [&] { expr(); });
        if (accept(QStringLiteral("group"))) {
            expect(QStringLiteral("by"));
            section(&SelectStatement::groupBy, [&] { orderList(); });
        }
        if (accept(QStringLiteral("having")))
            section(&SelectStatement::having, [&] { expr(); });
        if (accept(QStringLiteral("order"))) {
            expect(QStringLiteral("by"));
            section(&SelectStatement::orderBy, [&] { orderList(); });
        }
        if (accept(QStringLiteral("limit")))
            section(&SelectStatement::limit, [&] {
                limitValue();
                if (accept(QStringLiteral(",")) || accept(QStringLiteral("offset")))
                    limitValue();
            });
        if (is(QStringLiteral("union")))
            section(&SelectStatement::unionTail, [&] {
                expect(QStringLiteral("union"));
                accept(QStringLiteral("all")) || accept(QStringLiteral("distinct"));
                select(false);
            });
    }
    void alias() {
        if (cur().kind == Tok::String) {
            ++m_i;
            return;
        }
        name();
    }
    void limitValue() {
        if (cur().kind != Tok::Number && cur().kind != Tok::Param)
            fail(QStringLiteral("Number expected but %1 found").arg(found()));
        ++m_i;
    }
    void orderList() {
        do {
            expr();
            accept(QStringLiteral("asc")) || accept(QStringLiteral("desc"));
        } while (accept(QStringLiteral(",")));
    }
    void tableRefs(bool top) {
        tableRef(top);
        while (true) {
            if (accept(QStringLiteral(","))) {
                tableRef(top);
                continue;
            }
            bool join = false;
            accept(QStringLiteral("natural"));
            if (accept(QStringLiteral("inner")) || accept(QStringLiteral("cross")))
                join = true;
            else if (accept(QStringLiteral("left")) || accept(QStringLiteral("right"))) {
                accept(QStringLiteral("outer"));
                join = true;
            }
            if (accept(QStringLiteral("straight_join")))
                join = true;
            else if (join || is(QStringLiteral("join")))
                expect(QStringLiteral("join")), join = true;
            if (!join)
                return;
            tableRef(top);
            if (accept(QStringLiteral("on")))
                expr();
            else if (accept(QStringLiteral("using"))) {
                expect(QStringLiteral("("));
                do
                    name();
                while (accept(QStringLiteral(",")));
                expect(QStringLiteral(")"));
            }
        }
    }
    void tableRef(bool top) {
        if (accept(QStringLiteral("("))) {
            select(false);
            expect(QStringLiteral(")"));
            accept(QStringLiteral("as"));
            name();
            return;
        }
        const int from = m_i;
        name();
        if (accept(QStringLiteral(".")))
            name();
        const QString table = text(from);
        if (top)
            m_st->tables << table;
        if (accept(QStringLiteral("as")) || isName()) {
            const QString a = name();
            if (top)
                m_st->aliases << a + QLatin1Char('=') + table;
        }
    }

    void expr() {
        andExpr();
        while (accept(QStringLiteral("or")) || accept(QStringLiteral("||")) || accept(QStringLiteral("xor")))
            andExpr();
    }
    void andExpr() {
        notExpr();
        while (accept(QStringLiteral("and")) || accept(QStringLiteral("&&")))
            notExpr();
    }
    void notExpr() {
        if (accept(QStringLiteral("not")) || accept(QStringLiteral("!"))) {
            notExpr();
            return;
        }
        predicate();
    }
    void predicate() {
        additive();
        while (true) {
            static const QStringList cmp{QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("!="),
                                         QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("<="),
                                         QStringLiteral(">="), QStringLiteral("<=>")};
            if (cur().kind == Tok::Symbol && cmp.contains(cur().text)) {
                ++m_i;
                if (accept(QStringLiteral("any")) || accept(QStringLiteral("all")) ||
                    accept(QStringLiteral("some"))) {
                    expect(QStringLiteral("("));
                    select(false);
                    expect(QStringLiteral(")"));
                } else {
                    additive();
                }
                continue;
            }
            if (accept(QStringLiteral("is"))) {
                accept(QStringLiteral("not"));
                if (!(accept(QStringLiteral("null")) || accept(QStringLiteral("true")) ||
                      accept(QStringLiteral("false")) || accept(QStringLiteral("unknown"))))
                    fail(QStringLiteral("\"NULL\" expected but %1 found").arg(found()));
                continue;
            }
            const bool negated = accept(QStringLiteral("not"));
            if (accept(QStringLiteral("like")) || accept(QStringLiteral("regexp")) ||
                accept(QStringLiteral("rlike"))) {
                additive();
                if (accept(QStringLiteral("escape")))
                    additive();
            } else if (accept(QStringLiteral("in"))) {
                expect(QStringLiteral("("));
                if (is(QStringLiteral("select")))
                    select(false);
                else
                    exprList();
                expect(QStringLiteral(")"));
            } else if (accept(QStringLiteral("between"))) {
                additive();
                expect(QStringLiteral("and"));
                additive();
            } else if (negated) {
                fail(QStringLiteral("\"LIKE\", \"IN\" or \"BETWEEN\" expected but %1 found").arg(found()));
            } else {
                return;
            }
        }
    }
    void exprList() {
        do
            expr();
        while (accept(QStringLiteral(",")));
    }
    void additive() {
        multiplicative();
        while (accept(QStringLiteral("+")) || accept(QStringLiteral("-")) || accept(QStringLiteral("|")) ||
               accept(QStringLiteral("&")) || accept(QStringLiteral("^")) || accept(QStringLiteral("<<")) ||
               accept(QStringLiteral(">>")))
            multiplicative();
    }
    void multiplicative() {
        unary();
        while (accept(QStringLiteral("*")) || accept(QStringLiteral("/")) || accept(QStringLiteral("%")) ||
               accept(QStringLiteral("div")) || accept(QStringLiteral("mod")))
            unary();
    }
    void unary() {
        if (accept(QStringLiteral("-")) || accept(QStringLiteral("+")) || accept(QStringLiteral("~")) ||
            accept(QStringLiteral("binary"))) {
            unary();
            return;
        }
        primary();
    }
    void primary() {
        switch (cur().kind) {
        case Tok::Number:
        case Tok::String:
        case Tok::Param:
            ++m_i;
            return;
        case Tok::End:
            fail(QStringLiteral("Expression expected but the end of the text found"));
        default:
            break;
        }
        if (accept(QStringLiteral("("))) {
            if (is(QStringLiteral("select")))
                select(false);
            else
                exprList();
            expect(QStringLiteral(")"));
            return;
        }
        if (accept(QStringLiteral("exists"))) {
            expect(QStringLiteral("("));
            select(false);
            expect(QStringLiteral(")"));
            return;
        }
        if (accept(QStringLiteral("case"))) {
            if (!is(QStringLiteral("when")))
                expr();
            if (!is(QStringLiteral("when")))
                fail(QStringLiteral("\"WHEN\" expected but %1 found").arg(found()));
            while (accept(QStringLiteral("when"))) {
                expr();
                expect(QStringLiteral("then"));
                expr();
            }
            if (accept(QStringLiteral("else")))
                expr();
            expect(QStringLiteral("end"));
            return;
        }
        if (accept(QStringLiteral("null")) || accept(QStringLiteral("true")) ||
            accept(QStringLiteral("false")))
            return;
        if (cur().kind == Tok::Word && cur().text.startsWith(QLatin1Char('@'))) {
            ++m_i;
            return;
        }
        if (!isName())
            fail(QStringLiteral("Expression expected but %1 found").arg(found()));
        ++m_i;
        if (accept(QStringLiteral("("))) {
            accept(QStringLiteral("distinct"));
            if (!accept(QStringLiteral("*")) && !is(QStringLiteral(")")))
                exprList();
            expect(QStringLiteral(")"));
            return;
        }
        while (accept(QStringLiteral("."))) {
            if (accept(QStringLiteral("*")))
                return;
            name();
        }
    }

    const QString &m_sql;
    std::vector<Token> m_t;
    size_t m_i = 0;
    SelectStatement *m_st;
};

} // namespace

bool ParseSelect(const QString &sql, SelectStatement *statement, SqlParseError *error) {
    SelectStatement st;
    try {
        Parser(sql, &st).statement();
    } catch (const ParseFailure &f) {
        if (error) {
            error->position = f.pos;
            error->line = sql.left(f.pos).count(QLatin1Char('\n')) + 1;
            const int lineStart = f.pos > 0 ? sql.lastIndexOf(QLatin1Char('\n'), f.pos - 1) + 1 : 0;
            error->column = f.pos - lineStart + 1;
            error->text =
                QStringLiteral("%1 at line %2, column %3").arg(f.text).arg(error->line).arg(error->column);
        }
        return false;
    }
    if (statement)
        *statement = st;
    return true;
}

QString SelectStatement::Build() const {
    QString sql = QStringLiteral("SELECT ");
    if (!modifiers.isEmpty())
        sql += modifiers + QLatin1Char(' ');
    sql += columns.isEmpty() ? QStringLiteral("*") : columns.join(QStringLiteral(", "));
    const std::pair<const char *, const QString *> sections[] = {{"FROM", &from},        {"WHERE", &where},
                                                                 {"GROUP BY", &groupBy}, {"HAVING", &having},
                                                                 {"ORDER BY", &orderBy}, {"LIMIT", &limit}};
    for (const auto &[keyword, value] : sections)
        if (!value->trimmed().isEmpty())
            sql += QStringLiteral("\n%1 %2").arg(QLatin1String(keyword), value->trimmed());
    if (!unionTail.isEmpty())
        sql += QLatin1Char('\n') + unionTail;
    return sql;
}

bool QueryBuilder::setStatement(const SelectStatement &statement) {
    const QString sql = statement.Build();
    SelectStatement parsed;
    SqlParseError error;
    if (!ParseSelect(sql, &parsed, &error)) {
        m_failed = true;
        if (OnSQLError)
            OnSQLError(this, error.position, error.text);
        return false;
    }
    m_statement = parsed;
    // After a refused edit the same SQL counts as a change: the error is gone.
    if (sql == m_sql && !m_failed)
        return true;
    m_failed = false;
    m_sql = sql;
    if (OnSQLUpdated)
        OnSQLUpdated(this);
    return true;
}

void QueryBuilder::setSQL(const QString &sql) {
    SqlParseError error;
    SelectStatement st;
    if (!ParseSelect(sql, &st, &error)) {
        if (OnSQLError)
            OnSQLError(this, error.position, error.text);
        return;
    }
    m_statement = st;
    const bool changed = sql != m_sql;
    m_sql = sql;
    if (changed && OnSQLUpdated)
        OnSQLUpdated(this);
}

QueryBuilderView::QueryBuilderView(QueryBuilder *builder, QWidget *parent)
    : QWidget(parent), m_builder(builder) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Tables:"), this));
    tables = new QListWidget(this);
    tables->setObjectName(QStringLiteral("tables"));
    tables->setMaximumHeight(70);
    layout->addWidget(tables);
    columns = new QTableWidget(0, 1, this);
    columns->setObjectName(QStringLiteral("columns"));
    columns->setHorizontalHeaderLabels({QStringLiteral("Column")});
    columns->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(columns, 1);
    auto *form = new QFormLayout;
    where = new QLineEdit(this);
    where->setObjectName(QStringLiteral("where"));
    orderBy = new QLineEdit(this);
    orderBy->setObjectName(QStringLiteral("orderBy"));
    form->addRow(QStringLiteral("Where:"), where);
    form->addRow(QStringLiteral("Order by:"), orderBy);
    layout->addLayout(form);

    connect(columns, &QTableWidget::itemChanged, this, [this] { edited(); });
    connect(where, &QLineEdit::editingFinished, this, [this] { edited(); });
    connect(orderBy, &QLineEdit::editingFinished, this, [this] { edited(); });
    refresh();
}

void QueryBuilderView::refresh() {
    m_filling = true;
    const SelectStatement &st = m_builder->Statement();
    tables->clear();
    tables->addItems(st.tables);
    columns->setRowCount(0);
    for (const QString &c : st.columns + QStringList{QString()}) {
        const int row = columns->rowCount();
        columns->insertRow(row);
        columns->setItem(row, 0, new QTableWidgetItem(c));
    }
    where->setText(st.where);
    orderBy->setText(st.orderBy);
    m_filling = false;
}

void QueryBuilderView::edited() {
    if (m_filling)
        return;
    SelectStatement st = m_builder->Statement();
    st.columns.clear();
    for (int row = 0; row < columns->rowCount(); ++row)
        if (QTableWidgetItem *item = columns->item(row, 0); item && !item->text().trimmed().isEmpty())
            st.columns << item->text().trimmed();
    st.where = where->text();
    st.orderBy = orderBy->text();
    // A refused edit stays in the view to be mended.
    if (!m_builder->setStatement(st))
        return;
    // Not from within the grid's own signal, which the rows being rebuilt would outlive.
    QMetaObject::invokeMethod(this, &QueryBuilderView::refresh, Qt::QueuedConnection);
}

} // namespace ui
