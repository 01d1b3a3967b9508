// The SELECT parser: the statements it accepts with their tables and columns, and the
// position and text of its errors.
#include "QueryBuilder.h"

#include <gtest/gtest.h>

using ui::ParseSelect;
using ui::SelectStatement;
using ui::SqlParseError;

TEST(QueryBuilder, AcceptsMySqlSelects) {
    const char *accepted[] = {
        "SELECT* from MyTable",
        "/* note */\nselect * from t -- line\n# hash\n;",
        "SELECT a.id, b.`msg` AS m, count(*) c FROM `Stored Mails` a JOIN t2 AS b ON a.id = b.id "
        "LEFT OUTER JOIN t3 USING (id) WHERE a.x IS NOT NULL AND (b.y LIKE 'x%' OR b.z NOT IN (1, 2.5, ?)) "
        "GROUP BY a.id HAVING count(*) > 1 ORDER BY 1 DESC, m LIMIT 10, 20",
        "select distinct x from t where y between 1 and 2 and exists (select 1 from u) limit 5 offset 2",
        "select case when a = 1 then 'one' else \"other\" end from t union all select 'x'",
        "select t.* , -a + b * c / d div 2 mod 3, @v from db.t as t where a <=> b",
        "select id from (select id from t) as s",
    };
    for (const char *sql : accepted) {
        SqlParseError error;
        EXPECT_TRUE(ParseSelect(QString::fromUtf8(sql), nullptr, &error))
            << sql << ": " << error.text.toStdString();
    }
    SelectStatement st;
    ASSERT_TRUE(ParseSelect(QString::fromUtf8(accepted[2]), &st, nullptr));
    EXPECT_EQ(st.columns, (QStringList{"a.id", "b.`msg` AS m", "count(*) c"}));
    EXPECT_EQ(st.tables, (QStringList{"`Stored Mails`", "t2", "t3"}));
    EXPECT_EQ(st.aliases, (QStringList{"a=`Stored Mails`", "b=t2"}));
}

TEST(QueryBuilder, ReportsTheErrorPosition) {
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
        {"select (a from t", 1, 11, "\")\" expected but \"from\" found at line 1, column 11"},
        {"", 1, 1, "\"SELECT\" expected but the end of the text found at line 1, column 1"},
    };
    for (const auto &c : cases) {
        SqlParseError error;
        EXPECT_FALSE(ParseSelect(QString::fromUtf8(c.sql), nullptr, &error)) << c.sql;
        EXPECT_EQ(error.line, c.line) << c.sql;
        EXPECT_EQ(error.column, c.column) << c.sql;
        EXPECT_EQ(error.text, QString::fromUtf8(c.text)) << c.sql;
    }
}

TEST(QueryBuilder, ReportsErrorsAndChanges) {
    ui::QueryBuilder builder;
    QStringList events;
    builder.OnSQLError = [&](ui::QueryBuilder *, int pos, const QString &) {
        events << QString::number(pos);
    };
    builder.OnSQLUpdated = [&](ui::QueryBuilder *b) { events << b->SQL(); };
    builder.setSQL(QStringLiteral("select a from t"));
    builder.setSQL(QStringLiteral("select a from t"));
    builder.setSQL(QStringLiteral("select a frm t"));
    EXPECT_EQ(events, (QStringList{"select a from t", "13"})); // "frm" is taken for an alias
    EXPECT_EQ(builder.SQL(), QStringLiteral("select a from t"));
    EXPECT_EQ(builder.Statement().tables, QStringList{"t"});
}

TEST(QueryBuilder, RebuildsTheStatementFromItsSections) {
    SelectStatement st;
    ASSERT_TRUE(ParseSelect(QStringLiteral("select distinct a, b x from t join u on t.id = u.id -- c\n"
                                           "where a > 1 group by a having count(*) > 0 order by a limit 3 "
                                           "union select 1, 2"),
                            &st, nullptr));
    EXPECT_EQ(st.Build(),
              QStringLiteral("SELECT distinct a, b x\nFROM t join u on t.id = u.id\nWHERE a > 1\n"
                             "GROUP BY a\nHAVING count(*) > 0\nORDER BY a\nLIMIT 3\nunion select 1, 2"));
    st.columns = QStringList{"b"};
    st.where.clear();
    ui::QueryBuilder builder;
    QString failed;
    builder.OnSQLError = [&](ui::QueryBuilder *, int, const QString &text) { failed = text; };
    EXPECT_TRUE(builder.setStatement(st));
    EXPECT_TRUE(builder.SQL().startsWith(QStringLiteral("SELECT distinct b\nFROM t join u")));
    st.orderBy = QStringLiteral("a desc desc");
    EXPECT_FALSE(builder.setStatement(st));
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_TRUE(builder.SQL().startsWith(QStringLiteral("SELECT distinct b\nFROM t join u")));
}
