// The query builder's statement: the parts the parser takes apart, the columns, criteria,
// grouping and sort the builder makes of them, the SQL it writes back, and the outline of a
// script for the structure tree.
#include "MariaDbServer.h"
#include "db/MyConnection.h"
#include "db/MyError.h"
#include "ui/QueryBuilder.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <gtest/gtest.h>

// Readable failures.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using ui::ParseSelect;
using ui::SelectParts;
using ui::SelectStatement;
using ui::SqlParseError;

namespace {

// A failed parse is recorded with EXPECT_TRUE, which doesn't stop the test, because gtest's ASSERT
// macros can't be used in a function that returns a value. The statement is then still made from
// whatever the parts hold, so the first failure printed is the one to look at. The original text
// goes to FromParts along with the parts.
SelectStatement statementOf(const QString &sql) {
    SelectParts parts;
    SqlParseError error;
    EXPECT_TRUE(ParseSelect(sql, &parts, &error)) << sql.toStdString() << ": " << error.text.toStdString();
    return SelectStatement::FromParts(parts, sql);
}

// Each column as "output|value|alias|sort order|grouping|criteria".
QStringList columnsOf(const SelectStatement &st) {
    QStringList out;
    // Sort type and sort number share one field: a first descending sort reads "DESC1", and an
    // unsorted column reads just "0". The criteria is filled in by the last arg call, so a percent
    // sign in a LIKE pattern is never scanned for place markers.
    for (const ui::QueryColumn &c : st.columns)
        out << QStringLiteral("%1|%2|%3|%4%5|%6|%7")
                   .arg(c.output ? "out" : "-", c.Value(), c.alias, c.sortType)
                   .arg(c.sortOrder)
                   .arg(c.grouping ? "group" : "-", c.criteria);
    return out;
}

} // namespace

TEST(QueryBuilder, TakesTheStatementApart) {
    SelectParts p;
    // The error pointer may be null when the caller only needs the result.
    ASSERT_TRUE(ParseSelect(
        QStringLiteral("SELECT a.id, b.`msg` AS m, count(DISTINCT a.x) c, (select 1) s\n"
                       "FROM `Stored Mails` a JOIN t2 AS b ON a.id = b.id\n"
                       "LEFT OUTER JOIN t3 USING (id), (select id from t4) d\n"
                       "WHERE a.x IS NOT NULL AND (b.y LIKE 'x%' OR b.z) AND a.n BETWEEN 1 AND 2"),
        &p, nullptr));
    // The sizes are asserted, not just expected, because the lines after them index into the
    // lists.
    ASSERT_EQ(p.items.size(), 4);
    EXPECT_EQ(p.items[1].expression, QStringLiteral("b.`msg`"));
    EXPECT_EQ(p.items[1].alias, QStringLiteral("m"));
    // The aggregate's name comes back in upper case though the text has "count", and DISTINCT is
    // split off into its own flag, leaving only "a.x" as the argument.
    EXPECT_EQ(p.items[2].aggregate, QStringLiteral("COUNT"));
    EXPECT_TRUE(p.items[2].distinct);
    EXPECT_EQ(p.items[2].argument, QStringLiteral("a.x"));
    // A sub-query in parentheses is an ordinary item, not an aggregate call.
    EXPECT_TRUE(p.items[3].aggregate.isEmpty());
    ASSERT_EQ(p.sources.size(), 4);
    EXPECT_EQ(p.sources[1].join, QStringLiteral("JOIN"));
    // An ON condition is held without its keyword, whereas USING below keeps it, so the two can be
    // told apart from the text alone.
    EXPECT_EQ(p.sources[1].condition, QStringLiteral("a.id = b.id"));
    EXPECT_EQ(p.sources[2].join, QStringLiteral("LEFT OUTER JOIN"));
    EXPECT_EQ(p.sources[2].condition, QStringLiteral("USING (id)"));
    EXPECT_EQ(p.sources[3].join, QStringLiteral(","));
    EXPECT_TRUE(p.sources[3].derived);
    // Derived tables are used tables too, and tables of sub-queries.
    EXPECT_EQ(p.usedTables, (QStringList{"`Stored Mails`", "t2", "t3", "t4", "(select id from t4)"}));
    // Only sources with an alias get an entry: t3 and the t4 of the sub-query are in the used
    // tables but not here.
    EXPECT_EQ(p.aliases, (QStringList{"a=`Stored Mails`", "b=t2", "d=(select id from t4)"}));
    // The WHERE is split at its top-level ANDs only. The AND inside BETWEEN 1 AND 2 belongs to its
    // term, so there are three terms and not four.
    ASSERT_EQ(p.whereTerms.size(), 3);
    EXPECT_EQ(p.whereTerms[0].left, QStringLiteral("a.x"));
    EXPECT_EQ(p.whereTerms[0].rest, QStringLiteral("IS NOT NULL"));
    // An OR in parentheses has no single left operand, so its left side stays empty.
    EXPECT_TRUE(p.whereTerms[1].left.isEmpty());
    EXPECT_EQ(p.whereTerms[2].rest, QStringLiteral("BETWEEN 1 AND 2"));
}

TEST(QueryBuilder, ReportsTheErrorPosition) {
    // Line and column count from 1. An error at the end of the text points just past the last
    // character: "select * from t where" has 21 characters, so column 22. An unterminated string
    // is reported at its opening quote, not where the text runs out.
    const struct {
        const char *sql;
        int line, column;
        const char *text;
    } cases[] = {
        {"SELECT * FORM t", 1, 10, "Unexpected \"FORM\" after the end of the statement at line 1, column 10"},
        {"select a,\nfrom t", 2, 1, "Expression expected but \"from\" found at line 2, column 1"},
        {"select * from t where", 1, 22,
         "Expression expected but the end of the text found at line 1, column 22"},
        {"update t set a = 1", 1, 1, "\"SELECT\" expected but \"update\" found at line 1, column 1"},
        {"select 'open from t", 1, 8, "Unterminated string at line 1, column 8"},
        {"select a from t where (a = 1 and 'b", 1, 34, "Unterminated string at line 1, column 34"},
        {"select (a from t", 1, 11, "\")\" expected but \"from\" found at line 1, column 11"},
        {"select x'1G'", 1, 8, "Invalid hexadecimal literal at line 1, column 8"},
        {"", 1, 1, "\"SELECT\" expected but the end of the text found at line 1, column 1"},
    };
    for (const auto &c : cases) {
        SqlParseError error;
        // Here the parts are null instead: the parser can be run just for its error.
        EXPECT_FALSE(ParseSelect(QString::fromUtf8(c.sql), nullptr, &error)) << c.sql;
        EXPECT_EQ(error.line, c.line) << c.sql;
        EXPECT_EQ(error.column, c.column) << c.sql;
        EXPECT_EQ(error.text, QString::fromUtf8(c.text)) << c.sql;
    }
}

// Both callbacks write to one list, so the test checks their order and number as well as their
// values.
TEST(QueryBuilder, ReportsErrorsAndChanges) {
    ui::QueryBuilder builder;
    QStringList events;
    builder.OnSQLError = [&](ui::QueryBuilder *, int pos, const QString &) {
        events << QString::number(pos);
    };
    builder.OnSQLUpdated = [&](ui::QueryBuilder *b) { events << b->SQL(); };
    builder.setSQL(QStringLiteral("select a from t"));
    // Setting the same text again must not raise a second update; the expected list has only one.
    builder.setSQL(QStringLiteral("select a from t"));
    builder.setSQL(QStringLiteral("select a frm t"));
    // The position is an offset from 0, unlike the column of SqlParseError: in "select a frm t"
    // the "t" is character 13.
    EXPECT_EQ(events, (QStringList{"select a from t", "13"})); // "frm" is taken for an alias
    // A text that doesn't parse leaves the last good SQL and its statement in place.
    EXPECT_EQ(builder.SQL(), QStringLiteral("select a from t"));
    ASSERT_EQ(builder.Statement().tables.size(), 1);
    EXPECT_EQ(builder.Statement().tables[0].table, QStringLiteral("t"));
}

TEST(QueryBuilder, MakesColumnsOfCriteriaGroupingAndSort) {
    const SelectStatement st =
        statementOf(QStringLiteral("select m.folder, count(*) as n, max(m.size) from mails m join folders f "
                                   "on f.id = m.folder where m.size > 100 and f.name like 'In%' and "
                                   "m.size < 5000 and exists (select 1) group by m.folder, f.name "
                                   "having count(*) > 1 and max(m.size) < 9 and sum(m.size) > 0 "
                                   "order by n desc, 1, f.name limit 5"));
    // Selected items come first, then hidden columns for criteria, grouping or sorts that match
    // none of them. The sort numbers follow ORDER BY: n is 1, the ordinal "1" resolves to m.folder
    // and makes it 2, and f.name is 3. A column holds one criteria, so the two tests on m.size
    // need two rows, while f.name carries its criteria, grouping and sort in one.
    EXPECT_EQ(columnsOf(st), (QStringList{
                                 "out|m.folder||ASC2|group|",
                                 "out|COUNT(*)|n|DESC1|-|> 1",
                                 "out|MAX(m.size)||0|-|< 9",
                                 "-|m.size||0|-|> 100",
                                 "-|f.name||ASC3|group|like 'In%'",
                                 "-|m.size||0|-|< 5000",
                                 "-|SUM(m.size)||0|-|> 0",
                             }));
    // A term without a left operand can't become a column's criteria, so it stays behind as free
    // text.
    EXPECT_EQ(st.where, QStringLiteral("exists (select 1)"));
    // Criteria on aggregates go to HAVING and the others to WHERE, with the free text last. The
    // sort uses the alias n where there is one, and the ordinal is written out as m.folder.
    EXPECT_EQ(st.Build(), QStringLiteral("SELECT m.folder, COUNT(*) AS n, MAX(m.size)\n"
                                         "FROM mails m\njoin folders f ON f.id = m.folder\n"
                                         "WHERE m.size > 100 AND f.name like 'In%' AND m.size < 5000 AND "
                                         "exists (select 1)\n"
                                         "GROUP BY m.folder, f.name\n"
                                         "HAVING COUNT(*) > 1 AND MAX(m.size) < 9 AND SUM(m.size) > 0\n"
                                         "ORDER BY n DESC, m.folder, f.name\nLIMIT 5"));
}

TEST(QueryBuilder, WritesWhatItReadsAndKeepsTheRestAsWritten) {
    const char *statements[] = {
        "select distinct a, b x from t join u on t.id = u.id where a > 1 or b = 2 group by a with rollup "
        "having count(*) > 0 order by a limit 3",
        "select a from t union select 1 order by 1 limit 2",
        "with c as (select id from t) select id from c, (select 1 x) s where id in (select x from s) "
        "for update",
        "select a from t left join (u join v on v.id = u.id) on u.id = t.id window w as (order by a) "
        "lock in share mode",
        "(select a from t) union (select b from u) order by 1",
        "values (1, 2)",
        "select * from t use index (i) where (a or b) and c = 1 order by a offset 2 rows fetch first 1 rows "
        "only",
    };
    for (const char *statement : statements) {
        const SelectStatement st = statementOf(QString::fromUtf8(statement));
        // The first Build may change case and layout, so the result isn't compared with the input.
        // It has to be stable instead: reading and building it once more must give the same text.
        const QString sql = st.Build();
        // What it writes reads back to the same statement.
        EXPECT_EQ(statementOf(sql).Build(), sql) << statement;
    }
    // The top-level OR keeps this WHERE from being split into criteria, so it is held and written
    // as one piece.
    const SelectStatement st = statementOf(QString::fromUtf8(statements[0]));
    EXPECT_EQ(st.Build(), QStringLiteral("SELECT distinct a, b AS x\nFROM t\njoin u ON t.id = u.id\n"
                                         "WHERE a > 1 or b = 2\nGROUP BY a WITH ROLLUP\nHAVING COUNT(*) > 0\n"
                                         "ORDER BY a\nLIMIT 3"));
    // The blocks after a set operator, with the ORDER BY and LIMIT of the whole, as written.
    EXPECT_EQ(statementOf(QString::fromUtf8(statements[1])).Build(),
              QStringLiteral("SELECT a\nFROM t\nunion select 1 order by 1 limit 2"));
    // A statement that starts with a block in parentheses comes back unchanged, down to its case
    // and spacing.
    EXPECT_EQ(statementOf(QString::fromUtf8(statements[4])).Build(), QString::fromUtf8(statements[4]));
    // A criteria beside an OR keeps the OR in parentheses.
    SelectStatement edited = st;
    // A criteria without an operator means equality, so "10" on column a is written as "a = 10".
    // Without the parentheses, AND would bind tighter than OR and change which rows match.
    edited.columns[0].criteria = QStringLiteral("10");
    EXPECT_TRUE(edited.Build().contains(QStringLiteral("WHERE a = 10 AND (a > 1 or b = 2)")));
}

TEST(QueryBuilder, RebuildsEditsAndRefusesWhatDoesNotParse) {
    ui::QueryBuilder builder;
    QString failed;
    builder.OnSQLError = [&](ui::QueryBuilder *, int, const QString &text) { failed = text; };
    builder.setSQL(QStringLiteral("select a from t"));
    // The edits are made on a separate statement and reach the builder only through setStatement.
    SelectStatement st = builder.Statement();
    st.columns[0].alias = QStringLiteral("b");
    // sortOrder is left as it was, at 0 for an unsorted column; setting the type alone is enough
    // to get an ORDER BY.
    st.columns[0].sortType = QStringLiteral("DESC");
    EXPECT_TRUE(builder.setStatement(st));
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT a AS b\nFROM t\nORDER BY b DESC"));
    // The built SQL has to parse before it is accepted. This criteria fails that, so setStatement
    // returns false, the error callback gets the text, and the SQL of the previous edit stays.
    st.columns[0].criteria = QStringLiteral("> > 1");
    EXPECT_FALSE(builder.setStatement(st));
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_EQ(builder.SQL(), QStringLiteral("SELECT a AS b\nFROM t\nORDER BY b DESC"));
}

TEST(QueryBuilder, OutlinesEveryStatementOfAScript) {
    const QString script =
        QStringLiteral("select a, (select max(x) from z) from t s where a > 1 order by a;\n"
                       "update u set a = (select 1 from v) where b = 2;\n"
                       "insert into w (a) select a from t group by a having count(*) > 1;\n"
                       "delete from t where a = 'x;y';\n"
                       "select * from (select 1 n) d;\n"
                       "select a from t where b = 'still typing");
    QStringList outline;
    for (const ui::SqlOutlineStatement &st : ui::OutlineSql(script)) {
        QStringList sections;
        for (const auto &[name, position] : st.sections)
            sections << name;
        // Fields are kind, sections, tables and aliases, parted by slashes, so an empty list still
        // shows as a gap.
        outline << st.kind + ": " + sections.join(' ') + " / " + st.tables.join(' ') + " / " +
                       st.aliases.join(' ');
    }
    // Sections are those of the outer statement only, while tables include those of sub-queries: z
    // is listed, its "from" is not. The semicolon inside 'x;y' doesn't end a statement. The last
    // statement, with its open string, still gets its sections but no tables.
    EXPECT_EQ(outline, (QStringList{
                           "select: select from where order / z t / s=t",
                           "update: where / u v / ",
                           "insert: select from group having / w t / ",
                           "delete: from where / t / ",
                           "select: select from / (select 1 n) / d=(select 1 n)",
                           "select: select from where /  / ",
                       }));
    const QList<ui::SqlOutlineStatement> statements = ui::OutlineSql(script);
    // Positions count from the start of the script, not of the statement.
    EXPECT_EQ(script.mid(statements[1].position, 6), QStringLiteral("update"));
    EXPECT_EQ(script.mid(statements[0].sections[2].second, 5), QStringLiteral("where"));
}

// A sort set in the grid of a statement with set operations, judged by a real server: the
// SQL written runs, and returns the rows of the statement as the user sorted it.
TEST(QueryBuilder, WritesTheSortOfSetOperationsAsTheServerTakesIt) {
    MariaDbServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    db::MyConnection c;
    c.setServer(server.host());
    c.setPort(server.port());
    c.setUsername(MariaDbServer::user());
    c.setPassword(MariaDbServer::password());
    c.Connect();
    // The connection is opened without a database, since q has to be created before it can be
    // selected.
    c.execute(QStringLiteral("CREATE DATABASE q"));
    c.setDatabase(QStringLiteral("q"));
    c.execute(QStringLiteral("CREATE TABLE t (a INT, b VARCHAR(5))"));
    c.execute(QStringLiteral("CREATE TABLE u (a INT, b VARCHAR(5))"));
    // Sorted by either column, the rows of t and u interleave: by b they run 4, 3, 1, 5, 2, taking
    // turns between the tables. A sort that reached only one block would therefore show in the
    // result.
    c.execute(QStringLiteral("INSERT INTO t VALUES (1, 'c'), (4, 'a'), (2, 'e')"));
    c.execute(QStringLiteral("INSERT INTO u VALUES (3, 'b'), (5, 'd')"));
    // The rows as "a b" lines, or the server's refusal.
    const auto rows = [&](const QString &sql) {
        QStringList out;
        // A refusal becomes a row of its own, so a failing case can print the server's message
        // beside the SQL that caused it.
        try {
            QSqlQuery q = c.execute(sql);
            while (q.next())
                out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        } catch (const db::EMyError &e) {
            out << QStringLiteral("refused: ") + e.Message();
        }
        return out;
    };
    struct Case {
        const char *sql;
        int column;
        const char *sortType;
        const char *alias;
        const char *expected; // the rows, or "any" where the server gives no order
    };
    // In the case with its own limit, ORDER BY a LIMIT 3 must still pick 1, 2 and 3. Had the sort
    // on b replaced it, the rows would be "2 e", "5 d" and "1 c".
    const Case cases[] = {
        {"select a, b from t union select a, b from u", 1, "DESC", "", "2 e|5 d|1 c|3 b|4 a"},
        {"select t.a, t.b from t union all select a, b from u", 0, "ASC", "", "1 c|2 e|3 b|4 a|5 d"},
        {"select a, b from t union select a, b from u", 0, "DESC", "x", "5 d|4 a|3 b|2 e|1 c"},
        {"with w as (select a, b from u) select a, b from t union select a, b from w", 1, "", "",
         "4 a|3 b|1 c|5 d|2 e"},
        // The set operations' own ORDER BY and LIMIT stay theirs: the block is sorted alone.
        {"select a, b from t union select a, b from u order by a limit 3", 1, "DESC", "", "1 c|2 e|3 b"},
        {"select a, b from t except select a, b from u", 0, "DESC", "", "4 a|2 e|1 c"},
    };
    for (const Case &k : cases) {
        ui::QueryBuilder builder;
        builder.setSQL(QString::fromUtf8(k.sql));
        SelectStatement st = builder.Statement();
        ASSERT_GT(st.columns.size(), k.column) << k.sql;
        // An empty sort type in the table stands for ASC.
        st.columns[k.column].sortType = QString::fromUtf8(*k.sortType ? k.sortType : "ASC");
        st.columns[k.column].alias = QString::fromUtf8(k.alias);
        ASSERT_TRUE(builder.setStatement(st)) << k.sql;
        const QStringList got = rows(builder.SQL());
        // value(0) gives an empty string for an empty list, so a query without rows gets past this
        // line and fails at the comparison below.
        ASSERT_FALSE(got.value(0).startsWith(QLatin1String("refused"))) << builder.SQL().toStdString() << ": "
                                                                       << got.value(0).toStdString();
        QStringList expected = QString::fromUtf8(k.expected).split(QLatin1Char('|'));
        EXPECT_EQ(got, expected) << builder.SQL().toStdString();
    }
    // A sort on a column that is not in the result sorts the first block alone.
    ui::QueryBuilder builder;
    builder.setSQL(QStringLiteral("select a from t union select a from u"));
    SelectStatement st = builder.Statement();
    ui::QueryColumn hidden;
    hidden.expression = QStringLiteral("b");
    hidden.output = false;
    hidden.sortType = QStringLiteral("ASC");
    // Appended as a column that isn't output, b can sort the statement without joining the select
    // list.
    st.columns << hidden;
    ASSERT_TRUE(builder.setStatement(st));
    // The parentheses tie the ORDER BY to the first block. After the union it would apply to the
    // whole result, which has no column b.
    EXPECT_EQ(builder.SQL(), QStringLiteral("(SELECT a\nFROM t\nORDER BY b)\nunion select a from u"));
    // Only the number of rows is checked, because a sort inside one block of a union promises no
    // order for the result. The five values of a all differ, so the union drops none.
    EXPECT_EQ(rows(builder.SQL()).size(), 5);
}

int main(int argc, char **argv) {
    // Qt's SQL drivers need an application object, and it has to outlive the tests that use them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
