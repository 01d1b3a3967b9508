// The SELECT parser against a real MariaDB server, which judges every statement of the
// tables, every prefix of the accepted ones and every key word it knows: what the server
// runs, the parser accepts; what the server refuses as a syntax error, the parser refuses at
// the place the server names.
#include "MariaDbServer.h"
#include "db/MyConnection.h"
#include "db/MyError.h"
#include "ui/SqlParser.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Three tests read this table: each entry has to run without an error on the tables SetUpTestSuite
// makes, and its prefixes and its copies with one word left out are then put to the server as
// well. So a new entry may name only the tables t, u, pt and vt, the sequence s, or what it
// defines itself. The blanks matter too: "SELECT* from t" is cut to "SELECT*" and "SELECT* from",
// while a line break is no place to cut.
const char *const accepted[] = {
    "SELECT* from t",
    "/* note */\nselect * from t -- line\n# hash\n;",
    "select a.id, b.c AS m, count(*) n FROM t a JOIN u AS b ON a.id = b.t_id "
    "LEFT OUTER JOIN u c ON c.id = a.id WHERE a.b IS NOT NULL AND (a.b LIKE 'x%' OR a.a NOT IN (1, 2.5)) "
    "GROUP BY a.id, b.c HAVING count(*) > 0 ORDER BY 1 DESC, m LIMIT 10, 20",
    "select distinct a from t where a between 1 and 20 and exists (select 1 from u) limit 5 offset 2",
    "select case when a = 10 then 'one' else \"other\" end from t union all select 'x'",
    "select t.* , -a + id * a / 2 div 2 mod 3, @v, @@session.sql_mode, @@version from q.t as t where a <=> "
    "id",
    "select id from (select id from t) as s",
    "select id from (select id from t) s natural join u",
    "select * from t where d > NOW() - INTERVAL 7 DAY",
    "select INTERVAL 1 DAY + d, d + interval '1:2' hour_minute, date_add(d, interval 3 month) from t",
    "select interval(5, 1, 10, 20)",
    "select CAST(a AS CHAR), cast(a as char(10) character set utf8mb4), cast(b as signed integer), "
    "cast(a as decimal(10,2)), cast(d as datetime(3)), cast(a as unsigned), cast(b as binary(4)) from t",
    "select CONVERT(b USING utf8mb4), convert(a, char), char(65, 66 using latin1) from t",
    "select a, count(*) from t group by a WITH ROLLUP",
    "select b COLLATE utf8mb4_bin, b from t order by b collate utf8mb4_general_ci",
    "select * from t where id = 1 FOR UPDATE",
    "select * from t where id = 1 for update nowait",
    "select * from t where id = 1 for update skip locked",
    "select * from t LOCK IN SHARE MODE",
    "select * from t USE INDEX (ia) where a = 1",
    "select * from t force key for join (ia, primary) ignore index for order by (ia) where a > 1",
    "select * from t where MATCH (txt) AGAINST ('hello')",
    "select match(txt) against ('+hello -x' IN BOOLEAN MODE) from t",
    "select * from t where match (txt) against ('hello' in natural language mode with query expansion)",
    "select DATE'2024-01-01', time '10:00:00', timestamp '2024-01-01 10:00:00'",
    "select b'101', x'1F', X'', 0x1F, 0b11, N'text', _utf8mb4'x', _latin1 'y' collate latin1_bin",
    "select 'a' 'b' \"c\", 'it''s', 'back\\'slash', 1e3, .5, 1.5e-3, 3.",
    "select extract(year from d), position('l' in txt), substring(txt from 2 for 3), substr(txt, 2), "
    "trim(both 'x' from b), trim(leading from b), trim(b) from t",
    "select group_concat(distinct b order by b desc separator ';'), count(distinct a, b) from t",
    "select row_number() over (partition by a order by id), "
    "sum(a) over (order by id rows between unbounded preceding and current row), sum(a) over w, avg(a) over "
    "() from t window w as (order by id range between 1 preceding and 1 following)",
    "with recursive r (n) as (select 1 union all select n + 1 from r where n < 3) select n from r",
    "with c as (select id from t) select * from c join t using (id)",
    "(select id from t) union (select id from u) order by 1 limit 2",
    "select id from t except select id from u",
    "select id from t intersect select t_id from u",
    "values (1, 2), (3, 4)",
    "select high_priority straight_join sql_small_result sql_buffer_result sql_no_cache sql_calc_found_rows "
    "a "
    "from t",
    "select a from t straight_join u on t.id = u.t_id",
    "select * from t cross join u",
    "select * from t, u where t.id = u.t_id",
    "select * from (t join u on t.id = u.t_id) left join u v on v.id = t.id",
    "select * from t right join u on t.id = u.t_id",
    "select * from { oj t left outer join u on t.id = u.t_id }",
    "select { d '2024-01-01' }",
    "select if(a > 1, 'big', 'small'), left(b, 1), right(b, 1), replace(b, 'x', 'y'), repeat(b, 2), "
    "insert(b, 1, 0, 'z'), mod(a, 3), database(), current_date, current_date(), current_timestamp, "
    "localtime, utc_date(), current_user from t",
    "select a from t where a = any (select t_id from u) and a > all (select t_id from u) and not a <=> 5",
    "select a from t where (a, id) in (select t_id, id from u) and row(a, id) = (10, 1)",
    "select a from t where b regexp '^x' and b not rlike 'y' and b sounds like 'x' and b like 'x!%' escape "
    "'!'",
    "select a is true, a is not unknown, !a, ~a, a ^ 1, a | 2, a & 3, a << 1, a >> 1, a xor 1, a && 1, a || "
    "0 "
    "from t",
    "select @x := 1, @y := @x + 1",
    "select a into @x from t limit 1",
    "select a from t limit 1 into @x",
    "select 1 from dual",
    "select 1 where 1 = 1",
    "select a from t order by a offset 1 rows fetch first 1 rows only",
    "select a from t order by a fetch next 1 row with ties",
    "select * from t limit rows examined 100",
    "select `a`, `t`.`b` `the b`, t.id 'x', a as \"y\" from `t`",
    "select a b from t c",
    "select 1abc.id from t 1abc",
    "select /*! 1 + */ 2, /*M!100000 3, */ 4",
    "select 1--1",
    "select a from t where a in (1) and id not between 1 and 2",
    "select count(*), sum(distinct a), min(a), max(a), avg(all a), std(a), bit_or(a) from t",
    "select json_arrayagg(a), json_objectagg(b, a) from t",
    "select coalesce(null, a), ifnull(a, 0), nullif(a, 1), greatest(1, 2), concat_ws(',', a, b) from t",
    "select * from t where d >= date '2024-01-01' and d < '2025-01-01' + interval 1 year",
    "select a from t where exists (select * from u where u.t_id = t.id) and a in (select t_id from u)",
    "select ((select 1) + 1), (select max(a) from t) m, ((select 1) union (select 2) limit 1), ((select 1)), "
    "(((((((((((((((((((((((((select 1) + 1) + 1) + 1) + 1) + 1) "
    "+ 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) + 1) "
    "from t where a in ((select 10), 20)",
    "select a from t group by a having a > 1 order by a desc",
    "select timestampdiff(day, d, now()), timestampadd(hour, 1, d), date_format(d, '%Y'), week(d) from t",
    "select a from t where a = 1 or b = 'x' xor a > 2",
    "select sql_cache `t`.* from t",
    "select t.id from q.t where not exists (select 1) and b not like 'z'",
    "select (select a from t limit 1) + 1 from dual",
    "select * from t where (a, b) = (10, 'x') and a in (select t_id from u union select 1)",
    "select count(*) from t group by a order by count(*) desc",
    "select a from t order by a desc limit 1 offset 0",
    "select 1 + + 1, - - 1, 1 - -1, 1 -- comment\n + 2",
    "select b from t where b like _utf8mb4'x%' collate utf8mb4_bin",
    "select a from t where id = 1 for update wait 1",
    "select a from t lock in share mode nowait",
    "select cast(b as char(10) char set utf8mb4), convert(b, char char set latin1) from t",
    "select nextval(s), next value for s, previous value for s",
    "select date_sub(now(), interval 1 day), now() + interval 1 hour - interval 2 minute",
    "select a from t where b is null order by a is null, a",
    "select @a := a from t",
    "select distinct t.a, u.c from t inner join u on u.t_id = t.id where u.c >= 2 group by t.a, u.c "
    "having sum(u.c) > 1",
    "select case a when 10 then 1 when 20 then 2 end, a div 2, a mod 2, a % 2 from t",
    "select user(), version(), connection_id(), last_insert_id(), json_value('{\"a\":1}', '$.a')",
    "select * from t t1 join t t2 on t1.id = t2.id join u on u.t_id = t2.id",
    "select t1.id from t t1 left join (u join t t2 on t2.id = u.t_id) on t1.id = u.t_id",
    "select 1 as `a``b`, 2 as 'c''d'",
    "select a from t where a in (select t_id from u where c > (select avg(c) from u))",
    "select lag(a) over (order by id), lead(a, 1) over (order by id), rank() over (order by a), "
    "first_value(a) over (order by id rows 1 preceding), ntile(2) over (partition by b order by id) from t",
    "select count(*) from t where d between date '2024-01-01' and now()",
    "select a from t where match txt against ('x') or match t.txt against ('y' in boolean mode)",
    "select adddate(d, interval 1 week), subdate(d, 2), date_sub(d, interval (1 + 1) day) from t",
    "select a from t where a = 1 and b = 'x' or id = 3 and not (a is null) and a not between 1 and 2",
    "select * from pt partition (p0, p1) as x where x.id > 0",
    "select * from vt for system_time all",
    "select * from vt for system_time as of timestamp now() - interval 1 day",
    "select * from vt for system_time between '2020-01-01' and now()",
    "select * from vt for system_time from timestamp '2020-01-01 00:00:00' to timestamp now()",
    "select * from json_table('[{\"a\": 1}, {\"a\": 2}]', '$[*]' columns (n for ordinality, "
    "a int path '$.a' default '0' on empty null on error, x varchar(10) exists path '$.b', "
    "nested path '$.c[*]' columns (c int path '$'))) as jt",
    "select percentile_cont(0.5) within group (order by a) over (), median(a) over (partition by b) from t",
    "select cume_dist() over w, rank() over (w2 order by id) from t "
    "window w as (partition by a order by id), w2 as (partition by a)",
    "select * from (values (1, 2), (3, 4)) as v",
    "select * from ((select 1 a) union (select 2)) x",
    "with a as (select 1 x), b as (select 2 y) select * from a, b",
    "select 1 union select 2 union all select 3 order by 1 limit 2",
    "(select 1) union all (select 2) limit 1",
    "select a from t group by a desc",
    "select a from t group by a having a > 0 window w as () order by a limit 1 for update",
    "select a from t procedure analyse()",
    "select cast('1' as int), cast(a as float), cast(a as double), cast(b as varchar(10)), "
    "cast(b as nchar(5)), cast(d as time(2)), cast(a as signed), convert('x', char character set utf8mb4) "
    "from t",
    "select * from t as t1 ignore index (ia) natural left join u, t t3 force index for group by (ia)",
    "select * from t join u using (id) join u u2 using (id)",
    "select (1, 2) in ((1, 2)), (a) in (1), exists(select 1), 1 < 2 < 3, 'a' || 'b', -x'01', ~0 from t",
    "select status, type, `date`, time, text, name, comment, action, value, row, next, trim, value.x "
    "from (select 1 status, 2 type, 3 date, 4 time, 5 text, 6 name, 7 comment, 8 action, 9 value, "
    "10 row, 11 next, 12 trim, 13 x) value",
    "select date(d), time(d), timestamp(d), year(d), char(65), default(a), binary 'a' = 'A', "
    "b = _binary 'x', \"dq \"\"x\"\"\" from t",
    "select /*+ hint */ a from t /* trailing */",
    "select 'x' member_of, 1 as `select`, t.`from` from (select 1 `from`) t",
    // A parenthesised join may start with a derived table; a parenthesised block may carry
    // ORDER BY and LIMIT before a set operator, the last block after it.
    "select u.* from ((select * from t) as d inner join u on d.id = u.t_id)",
    "select x.* from ((select id from t) x join (select t_id from u) y on x.id = y.t_id)",
    "(select a from t order by a limit 1) union select a from t order by a limit 2",
    "select a from t union (select a from t limit 1) except select id from u order by 1",
};

// The server has to answer each entry with error 1064, its syntax error. An entry that parses but
// names an unknown table or column gets another number and fails the test. The line of the error
// is compared here too, so an entry with a line break, such as "select a,\nfrom t", checks that
// the parser counts lines as the server does. An entry with a "#" comment before the error would
// not fit here, because the server's line lags after it.
const char *const rejected[] = {
    "SELECT * FORM t",
    "select a,\nfrom t",
    "select * from t where",
    "select (a from t",
    "select a from t where a = = 1",
    "select a from t group a",
    "select a from t order by",
    "select * from t left join u",
    "select a from t limit",
    "select a from t limit 'x'",
    "select a from t union",
    "select cast(a as) from t",
    "select a from t where d > now() - interval 7",
    "select a from t where d > now() - interval 7 days",
    "select x'1G'",
    "select x'123'",
    "select b'102'",
    "select a from t for",
    "select a from t lock in share",
    "select a from t use index",
    "select a from t where match (txt) against ('x' in boolean)",
    "select a select from t",
    "select a from t where a in ()",
    "select case a end from t",
    "select a from t t2 t3",
    "select a from select",
    "select 1 from t where not",
    "select a from t\nwhere a > 1\nand",
    "select a from t where a like",
    "select 'open from t",
    "select count(*) over (order by) from t",
    "select a from t where a is maybe",
    "select all from t",
    "select a from t join u on",
    "select a from (select 1) s where s.",
    "with c as select 1 select * from c",
    "select a from t having",
    "select group_concat(b separator) from t",
    "select extract(days from d) from t",
    "select a from t where a between 1",
    "select a from t where a not",
    "select a from t order by a asc desc",
    "select a from t group by",
    "select a b c from t",
    "select * from t join",
    "select a from t where a in (select)",
    "select a from t where a = (select)",
    "select count(distinct) from t",
    "select cast(a as char(x)) from t",
    "select interval 1 day",
    "select 1 from t where b like 'x' escape",
    "select a from t where a between 1 and",
    "select convert(a) from t",
    "select extract(day d) from t",
    "select trim(both from) from t",
    "select a, from t",
    "select a from t where b = 'x' collate",
    "select a from t window w as",
    "select 1 union all",
    "select * from t natural join u on t.id = u.t_id",
    "select a from t where a in (1,)",
    "select 1 + from t",
    "select a from t as",
    "select a from t where a = 1 and\n  (b = 'x' or)\norder by a",
    "select a from t where d > now() - 7 day",
    "select a from t limit 1 offset",
    "select a from t order by a fetch first 1 rows",
    "select a from t use index (ia",
    "select a.* b from t a",
    "select a from t where a = all (1)",
    "select 1 2",
    "select a from t where date '2024-01-01'' = d",
    "select a from t where a in select 1",
    "select * from t limit 1 limit 2",
    "select * from t order by a, limit 1",
    "select (select 1 from t",
    "select a from t union select",
    "select a from t t join",
    "select a from t where a = 1 group by a order by a having a > 1",
    "select a from t limit 1 where a = 1",
    "select a from t where a in (1 2)",
    "select count(*) from t group by a with",
    "select cast(a as char(10) character) from t",
    "select * from json_table('[]', '$' columns (a int)) jt",
    "select percentile_cont(0.5) within (order by a) over () from t",
    "select * from vt for system_time",
    "select * from pt partition p0",
    "select a from t where id = 1 for update wait wait 1",
    "select lead(a, 1, 2) over (order by id) from t",
    "select current_date(1)",
    "select convert('x', char char character set utf8mb4)",
    "select (1 union select 2)",
    "select ((select 1), 2 union select 3)",
    // A block with ORDER BY, LIMIT, INTO or PROCEDURE before a set operator, unparenthesised.
    "select a, b from t order by a union select a, b from t",
    "select a from t limit 1 union all select a from t",
    "select a from t union select a from t limit 1 union select a from t",
    "select a into @x from t union select a from t",
    "select a from t procedure analyse() union select a from t",
    "select a from t where a in (select a from t order by a union select 1)",
    "values (1) order by 1 union select 2",
};

} // namespace

// The tests share one server and one connection, so session state such as user variables and the
// current database lasts from one statement to the next. The flow is the same throughout: judge
// runs a statement on the server, ParseSelect parses the same text, and the two verdicts are held
// against each other; expectServersPlace adds the place of the error.
class SelectParser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        // A fatal assertion returns from this function, so with no server running nothing below
        // tries to connect to it; the text in error becomes the failure message.
        ASSERT_TRUE(server().start(&error)) << error.toStdString();
        db::MyConnection &c = connection();
        c.setServer(server().host());
        c.setPort(server().port());
        c.setUsername(MariaDbServer::user());
        c.setPassword(MariaDbServer::password());
        c.Connect();
        // The connection is opened with no database chosen, since q does not exist yet. Once it
        // does, it becomes the current one, so that the tables below are created in it and the
        // statements can say both t and q.t.
        c.execute(QStringLiteral("CREATE DATABASE q"));
        c.setDatabase(QStringLiteral("q"));
        // The keys are there for the statements: ia is named by the index hints, and MATCH ...
        // AGAINST needs the full-text key on txt. The character set has to be utf8mb4 because some
        // statements collate b with utf8mb4_bin, which the server refuses for a column of another
        // character set.
        c.execute(
            QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, a INT, b VARCHAR(20), d DATE, txt TEXT, "
                           "`from` INT, KEY ia (a), FULLTEXT KEY ft (txt)) "
                           "DEFAULT CHARSET utf8mb4"));
        c.execute(QStringLiteral("CREATE SEQUENCE s"));
        // Hash partitions without names are numbered from p0, so two of them give the p0 and p1
        // that "partition (p0, p1)" selects.
        c.execute(QStringLiteral("CREATE TABLE pt (id INT) PARTITION BY HASH (id) PARTITIONS 2"));
        // FOR SYSTEM_TIME works only on a table with system versioning, so those statements have a
        // table of their own.
        c.execute(QStringLiteral("CREATE TABLE vt (id INT) WITH SYSTEM VERSIONING"));
        c.execute(QStringLiteral("CREATE TABLE u (id INT, t_id INT, c DECIMAL(8,2))"));
        // Two rows in t mean that a subquery used as a single value has to cut itself down, as
        // "(select a from t limit 1) + 1" and "(select max(a) from t)" do; with both rows the
        // server would refuse it at run time and the entry would fail.
        c.execute(QStringLiteral("INSERT INTO t VALUES (1, 10, 'x', '2024-01-01', 'hello world', 0), "
                                 "(2, 20, 'y', '2024-02-01', 'other words', 0)"));
        // The values themselves are not checked by a test, as judge drops the results.
        c.execute(QStringLiteral("INSERT INTO u VALUES (1, 1, 1.5), (2, 1, 2.5), (3, 2, 3.0)"));
    }
    // The connection is closed while the server still runs and while the QCoreApplication of main
    // still exists, since gtest calls this inside RUN_ALL_TESTS.
    static void TearDownTestSuite() {
        connection().Disconnect();
        server().stop();
    }
    static MariaDbServer &server() {
        static MariaDbServer s;
        return s;
    }
    // First called after server(), so at the end of the program this object is destroyed before
    // the server object: function-local statics go in the reverse order of their construction.
    static db::MyConnection &connection() {
        static db::MyConnection c;
        return c;
    }
    // The parser's error is at the text the server's message quotes ("... near 'rest' at line
    // N"), and with `line` on the server's line (which, after a "#" comment, lags behind). The
    // parser places an unterminated comment or string where it starts, the server where the
    // text ends.
    static void expectServersPlace(const QString &sql, const QString &message, const ui::SqlParseError &error,
                                   bool line = false) {
        // Returning here skips the check of line and column in the error text as well. The test
        // goes by the parser's wording, so its messages for an open string or comment have to
        // begin with this word.
        if (error.text.startsWith(QLatin1String("Unterminated")))
            return;
        static const QRegularExpression near(QStringLiteral("near '(.*)' at line (\\d+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = near.match(message);
        // A message without this form ends the helper only; the loop of the calling test goes on
        // with its next statement.
        ASSERT_TRUE(m.hasMatch()) << message.toStdString();
        if (line) {
            EXPECT_EQ(error.line, m.captured(2).toInt())
                << sql.toStdString() << ": " << error.text.toStdString();
        }
        // The server quotes at most 80 characters; it quotes from after a comma it fails on, and
        // from the parenthesis of a call it fails in.
        QString quoted = m.captured(1);
        // A quote of 80 characters that ends in three dots has been cut by the server, so the dots
        // are taken off and the remaining 77 are compared. A shorter quote that ends in dots is
        // left as it is, as there they belong to the statement.
        if (quoted.size() >= 80 && quoted.endsWith(QLatin1String("...")))
            quoted.chop(3);
        // error.position counts characters from 0 into the whole statement, line breaks included.
        // The quote is compared as the beginning of the rest, not as all of it, because a long
        // rest arrives shortened. An empty quote, given when the statement ends too early, is the
        // beginning of whatever rest there is.
        const QString rest = sql.mid(error.position);
        const QString before = sql.left(error.position).trimmed();
        // With the parser at the comma of ", b" and the server quoting " b", the texts agree once
        // the comma is skipped. Nothing is trimmed, so the blank after the comma has to be in the
        // quote too.
        const bool afterComma = rest.startsWith(QLatin1Char(',')) && rest.mid(1).startsWith(quoted);
        // With the parser at x in "f( x)" and the server quoting "( x)", the text before the error
        // is trimmed to end in the parenthesis, and the comparison starts there. The index is
        // taken from the trimmed text, so it fits statements that do not begin with a blank.
        const bool atCall =
            before.endsWith(QLatin1Char('(')) && sql.mid(before.size() - 1).startsWith(quoted);
        EXPECT_TRUE(rest.startsWith(quoted) || afterComma || atCall)
            << sql.toStdString() << ": server near '" << m.captured(1).toStdString() << "', parser "
            << error.text.toStdString();
        EXPECT_TRUE(
            error.text.endsWith(QStringLiteral("at line %1, column %2").arg(error.line).arg(error.column)));
    }
    // The parser accepts what the server runs and refuses, where the server does, what the
    // server refuses as a syntax error; statements refused for another reason are not judged.
    static void expectTheServersJudgement(const QString &sql) {
        QString message;
        const int server = judge(sql, &message);
        // A statement may be refused for its meaning: "select a", a prefix of several entries, is
        // good syntax but gets an unknown column error. Such an answer does not say what the
        // parser should do, so it is passed over.
        if (server != 0 && server != 1064)
            return;
        ui::SqlParseError error;
        const bool parsed = ui::ParseSelect(sql, nullptr, &error);
        EXPECT_EQ(parsed, server == 0) << sql.toStdString() << ": server " << message.toStdString()
                                       << ", parser " << error.text.toStdString();
        if (!parsed && server == 1064)
            expectServersPlace(sql, message, error);
    }
    // The server's error number and message for the statement; 0 when it ran.
    static int judge(const QString &sql, QString *message) {
        // The statement is really executed, so errors that show only at run time are returned too.
        // The result is dropped, and on success message stays as the caller passed it. An
        // exception of another type is not caught here and fails the test.
        try {
            connection().execute(sql);
        } catch (const db::EMyError &e) {
            *message = e.Message();
            return e.ErrorCode();
        }
        return 0;
    }
};

// The server is asked first, so that an entry that does not fit the fixture's tables shows up as
// the server's refusal and not as a parser error. Both checks are non-fatal: one run reports on
// the whole table.
TEST_F(SelectParser, AcceptsWhatTheServerRuns) {
    for (const char *statement : accepted) {
        const QString sql = QString::fromUtf8(statement);
        QString message;
        EXPECT_EQ(judge(sql, &message), 0) << statement << ": " << message.toStdString();
        ui::SqlParseError error;
        EXPECT_TRUE(ui::ParseSelect(sql, nullptr, &error)) << statement << ": " << error.text.toStdString();
    }
}

TEST_F(SelectParser, RefusesWhatTheServerRefusesWhereTheServerDoes) {
    for (const char *statement : rejected) {
        const QString sql = QString::fromUtf8(statement);
        QString message;
        EXPECT_EQ(judge(sql, &message), 1064) << statement << ": " << message.toStdString();
        ui::SqlParseError error;
        if (ui::ParseSelect(sql, nullptr, &error)) {
            ADD_FAILURE() << statement << ": accepted";
            continue;
        }
        expectServersPlace(sql, message, error, true);
    }
}

// Every statement of the table cut short at each blank, judged by the server as the table is.
TEST_F(SelectParser, JudgesEveryPrefixAsTheServerDoes) {
    for (const char *statement : accepted) {
        const QString full = QString::fromUtf8(statement);
        // The first cut is at the first blank and the last at the last one, so the whole statement
        // is not judged again. Blanks inside strings and comments count as well: "timestamp
        // '2024-01-01 10:00:00'" is also cut within the literal, which gives the parser an
        // unterminated string to refuse. When no blank is left, indexOf returns -1 and the loop
        // ends.
        for (int cut = int(full.indexOf(QLatin1Char(' '))); cut > 0;
             cut = int(full.indexOf(QLatin1Char(' '), cut + 1)))
            expectTheServersJudgement(full.left(cut));
    }
}

// Every statement of the table with one of its blank-separated words left out.
TEST_F(SelectParser, JudgesEveryWordDroppedAsTheServerDoes) {
    for (const char *statement : accepted) {
        // Words are cut at blanks alone, so one may hold punctuation, a line break or half of a
        // string. "select 1 from dual" gives "1 from dual", "select from dual", "select 1 dual"
        // and "select 1 from".
        const QStringList words = QString::fromUtf8(statement).split(QLatin1Char(' '));
        for (int i = 0; i < words.size(); ++i) {
            QStringList rest = words;
            rest.removeAt(i);
            expectTheServersJudgement(rest.join(QLatin1Char(' ')));
        }
    }
}

// Every key word of the server as an alias, as a column and as a table: the parser's
// reserved words are the server's.
TEST_F(SelectParser, ReservesTheServersReservedWords) {
    // The words are read into a list before the first one is judged, because judge sends its
    // statements over the same connection.
    QSqlQuery q = connection().execute(QStringLiteral("SELECT WORD FROM information_schema.KEYWORDS"));
    QStringList words;
    while (q.next())
        words << q.value(0).toString();
    // Without this a short or empty list would let the loop below pass with little or nothing
    // judged.
    ASSERT_GT(words.size(), 500);
    for (const QString &word : words) {
        // Each word is tried as a column alias after AS, as one without AS, as a column name and
        // as a table alias. In the third form arg fills in both places: the backquoted one makes
        // sure that a column of that name exists, so the verdict on "SELECT SELECT FROM (SELECT 1
        // AS `SELECT`) t" depends only on the word without quotes.
        for (const QString &sql :
             {QStringLiteral("SELECT 1 AS %1").arg(word), QStringLiteral("SELECT 1 %1").arg(word),
              QStringLiteral("SELECT %1 FROM (SELECT 1 AS `%1`) t").arg(word),
              QStringLiteral("SELECT * FROM t %1").arg(word)}) {
            QString message;
            const int server = judge(sql, &message);
            if (server != 0 && server != 1064)
                continue; // refused for another reason: no judgement on the syntax
            ui::SqlParseError error;
            EXPECT_EQ(ui::ParseSelect(sql, nullptr, &error), server == 0)
                << sql.toStdString() << ": server " << message.toStdString() << ", parser "
                << error.text.toStdString();
        }
    }
}

// The test has a main of its own because Qt's SQL classes want a QCoreApplication, which has to
// exist before the first connection and until the suite is torn down.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
