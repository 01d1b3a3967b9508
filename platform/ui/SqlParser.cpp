/*
 * Parses one SELECT statement of the server's dialect by recursive descent and notes its clauses,
 * tables, join conditions and result columns as pieces of the original text, not as a tree.
 * ParseSelect tokenizes the text, runs the parser on a fresh SelectParts and turns a thrown
 * ParseFailure into a position, line and column. A `top` flag travels down from query: clauses and
 * FROM entries are recorded for the outermost SELECT, while nested queries pass through the same
 * methods and add just their tables and aliases. OutlineSql scans a text of several statements and
 * calls ParseSelect for each SELECT; HasTopLevelOr wraps a condition in a small SELECT.
 */
#include "ui/SqlParser.h"
#include "ui/SqlTokens.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace ui {

using namespace sql;

namespace {

// Reserved words that still name a function when a parenthesis follows.
const QSet<QString> &reservedFunctions() {
    // Built on the first call and shared afterwards. The parser looks words up in lower case, so
    // entries here and in the sets below have to be lower case too.
    static const QSet<QString> words =
        wordSet("if left right insert replace repeat mod values default char convert row_number "
                "current_date current_time current_timestamp current_user current_role localtime "
                "localtimestamp utc_date utc_time utc_timestamp");
    return words;
}

// Reserved words that are values without parentheses.
const QSet<QString> &reservedValues() {
    // The date, time and user words are in reservedFunctions as well. primary tests for a
    // following "(" first, so CURRENT_DATE() goes to call, while a bare CURRENT_DATE is taken here
    // as a complete value.
    static const QSet<QString> words =
        wordSet("current_date current_time current_timestamp current_user current_role localtime "
                "localtimestamp utc_date utc_time utc_timestamp true false null");
    return words;
}

const QSet<QString> &intervalUnits() {
    // Looked up through lower(), which is empty for anything but an unquoted word, so a quoted
    // `day` is not taken for a unit.
    static const QSet<QString> words =
        wordSet("microsecond second minute hour day week month quarter year second_microsecond "
                "minute_microsecond minute_second hour_microsecond hour_second hour_minute day_microsecond "
                "day_second day_minute day_hour year_month");
    return words;
}

// Functions that are only window functions.
const QSet<QString> &windowFunctions() {
    // call demands OVER after these names; for other functions the OVER part is optional.
    static const QSet<QString> words = wordSet(
        "row_number rank dense_rank percent_rank cume_dist ntile first_value last_value nth_value lag lead "
        "percentile_cont percentile_disc median");
    return words;
}

// The server's character sets, which name an introducer after "_".
const QSet<QString> &characterSets() {
    // The entries have no underscore: isName and primary cut it off with mid(1), so "_utf8" is
    // looked up as "utf8".
    static const QSet<QString> words = wordSet(
        "armscii8 ascii big5 binary cp1250 cp1251 cp1256 cp1257 cp850 cp852 cp866 cp932 dec8 eucjpms euckr "
        "gb2312 gbk geostd8 greek hebrew hp8 keybcs2 koi8r koi8u latin1 latin2 latin5 latin7 macce macroman "
        "sjis swe7 tis620 ucs2 ujis utf16 utf16le utf32 utf8 utf8mb3 utf8mb4");
    return words;
}

// The functions of the server's grammar with a fixed number of values: (fewest, most).
const QHash<QString, std::pair<int, int>> &fixedArity() {
    // A function that is missing here may take any number of values. call reads the pair as
    // (fewest, most), and most = 0 means that no first value may even begin.
    static const QHash<QString, std::pair<int, int>> arity = [] {
        QHash<QString, std::pair<int, int>> out;
        const QString counts = QStringLiteral(
            "if=3 left=2 right=2 replace=3 repeat=2 insert=4 mod=2 timestampadd=3 timestampdiff=3 database=0 "
            "schema=0 substring=2-3 substr=2-3 mid=2-3 current_date=0 utc_date=0 current_time=0-1 "
            "current_timestamp=0-1 localtime=0-1 localtimestamp=0-1 utc_time=0-1 utc_timestamp=0-1 now=0-1 "
            "current_user=0 default=1 values=1 row_number=0 rank=0 dense_rank=0 percent_rank=0 cume_dist=0 "
            "ntile=1 first_value=1 last_value=1 nth_value=2 lag=1-2 lead=1-2 percentile_cont=1 "
            "percentile_disc=1 median=1");
        for (const QString &entry : counts.split(QLatin1Char(' '))) {
            // "lag=1-2" gives the range "1-2" and so (1, 2). "if=3" has no dash, so its first and
            // its last section are both "3" and the pair is (3, 3).
            const QString range = entry.section(QLatin1Char('='), 1);
            out.insert(entry.section(QLatin1Char('='), 0, 0), {range.section(QLatin1Char('-'), 0, 0).toInt(),
                                                               range.section(QLatin1Char('-'), -1).toInt()});
        }
        return out;
    }();
    return arity;
}

// The functions the server reads as one word with the parenthesis that follows them.
const QSet<QString> &builtinFunctions() {
    // isName refuses these words when "(" follows without a gap, and primary lets them through
    // again as calls. A new entry therefore stops being usable as a name in front of a
    // parenthesis.
    static const QSet<QString> words = wordSet(
        "adddate bit_and bit_or bit_xor cast count cume_dist curdate curtime date_add date_sub "
        "dense_rank extract first_value group_concat json_arrayagg json_objectagg lag last_value lead "
        "max median mid min now nth_value ntile percent_rank percentile_cont percentile_disc position "
        "rank row_number session_user std stddev stddev_pop stddev_samp subdate substr substring sum "
        "sysdate system_user trim var_pop var_samp variance");
    return words;
}

const QSet<QString> &dateArithmetic() {
    // Their second value may be an INTERVAL with a unit, which call parses separately from
    // ordinary argument lists.
    static const QSet<QString> words = wordSet("date_add date_sub adddate subdate");
    return words;
}

const QSet<QString> &castTypes() {
    // The types that CAST and CONVERT(value, type) accept. JSON_TABLE columns have a list of their
    // own in columnType.
    static const QSet<QString> words =
        wordSet("binary char character nchar date datetime decimal dec double float integer int signed "
                "unsigned time varchar interval");
    return words;
}

const QSet<QString> &aggregates() {
    // The aggregates that selectItem splits into function and argument. Others, such as
    // GROUP_CONCAT, are parsed by call, but their select item carries no separate aggregate.
    static const QSet<QString> words = wordSet("count sum avg min max");
    return words;
}

// A cursor, m_i, moves over a token list that stays unchanged during the parse. Each grammar
// method expects the cursor on its first token and leaves it after its last; on a mismatch it
// throws ParseFailure and does not put the cursor back, so a method that wants to try something
// else has to rewind, as `either` does. Parts are written while parsing goes on, so after a
// failure they are half filled. An object is good for one run of statement().
class Parser {
public:
    // A lexical error is stored rather than thrown at once, because statement() first checks
    // whether the tokens before it hold an earlier syntax error.
    Parser(const QString &sql, SelectParts *parts) : m_sql(sql), m_parts(parts) {
        std::optional<ParseFailure> lexical;
        m_t = tokenize(sql, &lexical);
        m_lexical = lexical;
    }

    void statement() {
        // The closing token is moved to the lexical error, so a parse that merely ran out of
        // tokens fails at that very position and does not count as earlier. With a lexical error
        // at 20, a syntax failure at 7 is reported as it is, while one at 20 gives way to the
        // lexical error.
        if (m_lexical) {
            // Tokens up to the lexical error are parsed first: an earlier syntax error wins.
            m_t.back().pos = m_lexical->pos;
            try {
                query(true);
            } catch (const ParseFailure &f) {
                if (f.pos < m_lexical->pos)
                    throw;
            }
            // Reached even when the tokens before the error form a complete query: the text as a
            // whole is still refused.
            throw *m_lexical;
        }
        // One closing semicolon is allowed. The test for the end token is what refuses a second
        // statement or stray words, since query simply stops at the first token it cannot use.
        query(true);
        accept(QStringLiteral(";"));
        if (cur().kind != Tok::End)
            fail(QStringLiteral("Unexpected %1 after the end of the statement").arg(found()));
    }

private:
    // --- tokens
    const Token &cur() const { return m_t[m_i]; }
    // Clamped to the last token, so looking ahead near the end yields the end token instead of
    // reading past the list.
    const Token &peek(int ahead = 1) const { return m_t[std::min(m_i + size_t(ahead), m_t.size() - 1)]; }
    // Compares words and symbols but not quoted names or strings, so a column written as `select`
    // in quotes is not mistaken for the keyword.
    static bool isWord(const Token &t, const QString &word) {
        return (t.kind == Tok::Word || t.kind == Tok::Symbol) &&
               t.text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool is(const QString &word) const { return isWord(cur(), word); }
    bool accept(const QString &word) {
        if (!is(word))
            return false;
        ++m_i;
        return true;
    }
    // Takes at most one token, the one that matches, which is why callers read m_t[m_i - 1] to
    // learn which word it was.
    bool acceptAny(std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (accept(QLatin1String(w)))
                return true;
        return false;
    }
    // The server reads WITH ROLLUP and FOR SYSTEM_TIME as one word, placed at the second.
    [[noreturn]] void fail(const QString &text) const {
        // An error on such a pair is placed at its second word, so peek() supplies the position
        // instead of cur().
        const bool pair =
            (isWord(cur(), QStringLiteral("with")) && isWord(peek(), QStringLiteral("rollup"))) ||
            (isWord(cur(), QStringLiteral("for")) && isWord(peek(), QStringLiteral("system_time")));
        throw ParseFailure{pair ? peek().pos : cur().pos, text};
    }
    QString found() const {
        return cur().kind == Tok::End ? QStringLiteral("the end of the text")
                                      : QLatin1Char('"') + cur().text + QLatin1Char('"');
    }
    void expect(const QString &word) {
        if (!accept(word))
            fail(QStringLiteral("\"%1\" expected but %2 found").arg(word.toUpper(), found()));
    }
    QString lower() const { return cur().kind == Tok::Word ? cur().text.toLower() : QString(); }
    // Quoted names have another token kind and so do not count as reserved, whatever they spell.
    bool isReserved(const Token &t) const {
        return t.kind == Tok::Word && reservedWords().contains(t.text.toLower());
    }
    // A name: no reserved word, no character-set introducer and no call of the server's own
    // functions (which the server reads as one word with their parenthesis).
    bool isName() const {
        // Quoting makes any text a name, which is how a column can bear the name of a keyword.
        if (cur().kind == Tok::Quoted)
            return true;
        if (cur().kind != Tok::Word || isReserved(cur()))
            return false;
        const QString word = cur().text.toLower();
        if (word.startsWith(QLatin1Char('_')) && characterSets().contains(word.mid(1)))
            return false;
        // The parenthesis has to touch the word: "count(" is no name, while "count" followed by a
        // space and "(" still is one.
        return !(builtinFunctions().contains(word) && isWord(peek(), QStringLiteral("(")) &&
                 peek().pos == cur().end);
    }
    QString name() {
        if (!isName())
            fail(QStringLiteral("Name expected but %1 found").arg(found()));
        return m_t[m_i++].text;
    }
    // After a dot any word names a column or table.
    void nameAfterDot() {
        // Reserved words are let through here, unlike in name(), so "t.order" needs no quotes.
        if (cur().kind != Tok::Word && cur().kind != Tok::Quoted)
            fail(QStringLiteral("Name expected but %1 found").arg(found()));
        ++m_i;
    }
    // The text from token `fromToken` to the last token taken.
    QString text(size_t fromToken) const {
        // No token taken means an empty string, which is how an absent optional clause is
        // recorded. Otherwise the slice comes from the original text, with its spacing, letter
        // case and comments between the tokens.
        if (m_i <= fromToken)
            return QString();
        const int start = m_t[fromToken].pos;
        return m_sql.mid(start, m_t[m_i - 1].end - start);
    }
    // As text(), but for a piece whose end lies before the cursor; `to` is the token after the
    // last one wanted.
    QString textBetween(size_t from, size_t to) const {
        if (to <= from)
            return QString();
        return m_sql.mid(m_t[from].pos, m_t[to - 1].end - m_t[from].pos);
    }
    void number() {
        // A name passes as well as a literal, a parameter or a variable. Callers that expect a
        // keyword at the same place therefore have to test for the keyword first.
        if (cur().kind != Tok::Number && cur().kind != Tok::Param && cur().kind != Tok::Var && !isName())
            fail(QStringLiteral("Number expected but %1 found").arg(found()));
        ++m_i;
    }
    void length() {
        // Stricter than number(): lengths, scales and lock waits have to be literals.
        if (cur().kind != Tok::Number)
            fail(QStringLiteral("Number expected but %1 found").arg(found()));
        ++m_i;
    }
    void stringLiteral() {
        if (cur().kind != Tok::String)
            fail(QStringLiteral("String expected but %1 found").arg(found()));
        ++m_i;
    }
    // A parenthesis opens a query when the first token inside its parentheses starts one.
    bool opensQuery() const {
        // Looks ahead without moving the cursor. For "((SELECT 1) AS a JOIN t ON 1)" it also says
        // yes, so the answer means "may be a query" and tableFactor still tries both readings.
        size_t j = m_i;
        while (j < m_t.size() && isWord(m_t[j], QStringLiteral("(")))
            ++j;
        return j < m_t.size() &&
               (isWord(m_t[j], QStringLiteral("select")) || isWord(m_t[j], QStringLiteral("with")) ||
                isWord(m_t[j], QStringLiteral("values")));
    }
    // Runs `first`; when it fails, goes back and runs `second`. The failure that got further
    // is the one reported.
    void either(const std::function<void()> &first, const std::function<void()> &second) {
        // The cursor is all that is rewound. Whatever `first` has added to m_parts or to a
        // caller's variable stays, so a caller with such effects has to undo them at the start of
        // `second`, as tableFactor does.
        const size_t start = m_i;
        try {
            first();
        } catch (const ParseFailure &f1) {
            m_i = start;
            try {
                second();
            } catch (const ParseFailure &f2) {
                // The alternative that read further probably is what was meant, so its message is
                // the more useful one; on a tie the second wins.
                throw f2.pos >= f1.pos ? f2 : f1;
            }
        }
    }

    // --- queries
    // WITH, query terms joined by set operators, and the ORDER BY and LIMIT of a
    // parenthesised last term.
    void query(bool top) {
        // Each common table expression is a name, an optional column list, AS and a query in
        // parentheses.
        if (accept(QStringLiteral("with"))) {
            // Taken after the word WITH, so the recorded text leaves it out but keeps RECURSIVE:
            // "WITH RECURSIVE t AS (SELECT 1) SELECT ..." is stored as "RECURSIVE t AS (SELECT
            // 1)".
            const size_t from = m_i;
            accept(QStringLiteral("recursive"));
            do {
                name();
                if (is(QStringLiteral("("))) {
                    expect(QStringLiteral("("));
                    do
                        name();
                    while (accept(QStringLiteral(",")));
                    expect(QStringLiteral(")"));
                }
                expect(QStringLiteral("as"));
                subquery();
            } while (accept(QStringLiteral(",")));
            if (top)
                m_parts->with = text(from);
        }
        // Only the first term can fill the parts. If it stands in parentheses it is parsed as a
        // subquery, so no select items or sources are recorded and `plain` is not set.
        bool parenthesised = term(top);
        const size_t tail = m_i;
        bool setOperation = false;
        // Set operators are read one after another without regard to precedence, as nothing but
        // the extent of the text is needed.
        while (atSetOperator()) {
            requireParenthesesBeforeSetOperator();
            ++m_i;
            setOperation = true;
            acceptAny({"all", "distinct"});
            parenthesised = term(false);
        }
        // After a parenthesised last term, ORDER BY and LIMIT belong to the whole union. After a
        // plain SELECT they have already been taken by select() as part of that block.
        if (parenthesised)
            orderAndLimit(false);
        // The tail runs from the first set operator to the end of the query, including a closing
        // ORDER BY or LIMIT, and is kept as one piece of text.
        if (top && setOperation)
            m_parts->unionTail = text(tail);
    }
    void subquery() {
        expect(QStringLiteral("("));
        query(false);
        expect(QStringLiteral(")"));
    }
    bool atSetOperator() const {
        return is(QStringLiteral("union")) || is(QStringLiteral("except")) || is(QStringLiteral("intersect"));
    }
    // As the server: a query block with ORDER BY, LIMIT, INTO or PROCEDURE stands in
    // parentheses when a set operator follows it.
    void requireParenthesesBeforeSetOperator() {
        // m_blockEnd is the token index just after a block with such a clause. In "SELECT 1 LIMIT
        // 1 UNION ..." both it and the cursor are 4, so this fails. In "(SELECT 1 LIMIT 1) UNION
        // ..." it is 5, the closing parenthesis, while UNION is token 6.
        if (m_blockEnd == m_i)
            fail(QStringLiteral("%1 after ORDER BY, LIMIT, INTO or PROCEDURE: the query before it needs "
                                "parentheses")
                     .arg(m_t[m_i].text.toUpper()));
    }
    // True when the term was a parenthesised query.
    bool term(bool top) {
        // `top` is dropped on purpose here: what stands in parentheses is checked but not taken
        // apart.
        if (is(QStringLiteral("("))) {
            subquery();
            return true;
        }
        if (accept(QStringLiteral("values"))) {
            do {
                expect(QStringLiteral("("));
                exprList();
                expect(QStringLiteral(")"));
            } while (accept(QStringLiteral(",")));
            // A VALUES list counts as a query block, so a sorted or limited one also needs
            // parentheses in front of a set operator.
            if (orderAndLimit(false))
                m_blockEnd = m_i;
            return false;
        }
        select(top);
        return false;
    }

    void select(bool top) {
        expect(QStringLiteral("select"));
        // Set as soon as the outermost term proves to be a SELECT without parentheses; for VALUES
        // or a parenthesised query it keeps its initial value.
        if (top)
            m_parts->plain = true;
        // The start is remembered so that all modifiers are recorded as one text, in the order
        // typed.
        const size_t head = m_i;
        while (acceptAny({"all", "distinct", "distinctrow", "high_priority", "straight_join",
                          "sql_small_result", "sql_big_result", "sql_buffer_result", "sql_cache",
                          "sql_no_cache", "sql_calc_found_rows"}))
            ;
        if (top)
            m_parts->modifiers = text(head);
        bool first = true;
        do {
            selectItem(top, first);
            first = false;
        } while (accept(QStringLiteral(",")));
        // `tail` gathers whether the block had INTO, ORDER BY, LIMIT or PROCEDURE. INTO is tried
        // at three places: here, before the locking clause and after it.
        bool tail = into(top);
        // FROM DUAL is accepted but adds no source, so the statement looks the same in the parts
        // as one without FROM.
        if (accept(QStringLiteral("from"))) {
            if (!accept(QStringLiteral("dual")))
                tableRefs(top);
        }
        if (accept(QStringLiteral("where"))) {
            const size_t from = m_i;
            // For the outermost SELECT the terms of the AND chain are collected in addition to the
            // whole text; a nested query passes null and is just checked.
            condition(top ? &m_parts->whereTerms : nullptr);
            if (top)
                m_parts->where = text(from);
        }
        if (accept(QStringLiteral("group"))) {
            expect(QStringLiteral("by"));
            sortList(top ? &m_parts->groupBy : nullptr);
            if (is(QStringLiteral("with"))) {
                // The server reads WITH ROLLUP as one word.
                if (!isWord(peek(), QStringLiteral("rollup")))
                    fail(QStringLiteral("\"WITH ROLLUP\" expected but %1 found").arg(found()));
                m_i += 2;
                if (top)
                    m_parts->withRollup = true;
            }
        }
        if (accept(QStringLiteral("having"))) {
            const size_t from = m_i;
            condition(top ? &m_parts->havingTerms : nullptr);
            if (top)
                m_parts->having = text(from);
        }
        if (accept(QStringLiteral("window"))) {
            const size_t from = m_i;
            do {
                name();
                expect(QStringLiteral("as"));
                windowSpec();
            } while (accept(QStringLiteral(",")));
            if (top)
                m_parts->window = text(from);
        }
        // The call stands left of "||" so that it runs even when `tail` is already true. The other
        // way round, the short circuit would skip the clause and leave its tokens unread.
        tail = orderAndLimit(top) || tail;
        if (accept(QStringLiteral("procedure"))) {
            tail = true;
            name();
            expect(QStringLiteral("("));
            if (!is(QStringLiteral(")")))
                exprList();
            expect(QStringLiteral(")"));
        }
        tail = into(top) || tail;
        locking(top);
        tail = into(top) || tail;
        // Records where this block ends, for requireParenthesesBeforeSetOperator. It comes after
        // the locking clause, since the set operator would follow that.
        if (tail)
            m_blockEnd = m_i;
    }

    // True when there was either.
    bool orderAndLimit(bool top) {
        const bool ordered = accept(QStringLiteral("order"));
        if (ordered) {
            expect(QStringLiteral("by"));
            sortList(top ? &m_parts->orderBy : nullptr);
        }
        const size_t from = m_i;
        bool limited = false;
        if (accept(QStringLiteral("limit"))) {
            limited = true;
            // After the word LIMIT, so "LIMIT 10, 5" is recorded as "10, 5". The OFFSET and FETCH
            // form below keeps its leading keyword, and readers of `limit` can meet either.
            const size_t value = m_i;
            // LIMIT ROWS EXAMINED n has no row count. The word is tested first because number()
            // also takes names.
            if (!is(QStringLiteral("rows"))) {
                number();
                if (accept(QStringLiteral(",")) || accept(QStringLiteral("offset")))
                    number();
            }
            if (accept(QStringLiteral("rows"))) {
                expect(QStringLiteral("examined"));
                number();
            }
            if (top)
                m_parts->limit = text(value);
        } else {
            // OFFSET and FETCH are both optional here and may stand together; when neither is
            // present nothing is taken and nothing is recorded.
            if (accept(QStringLiteral("offset"))) {
                limited = true;
                number();
                if (!acceptAny({"row", "rows"}))
                    fail(QStringLiteral("\"ROWS\" expected but %1 found").arg(found()));
            }
            if (accept(QStringLiteral("fetch"))) {
                limited = true;
                if (!acceptAny({"first", "next"}))
                    fail(QStringLiteral("\"FIRST\" expected but %1 found").arg(found()));
                // The count may be left out, as in "FETCH FIRST ROW ONLY". ROW is ruled out before
                // number(), which could otherwise take it as a name.
                if (!is(QStringLiteral("row")) && !is(QStringLiteral("rows")))
                    number();
                if (!acceptAny({"row", "rows"}))
                    fail(QStringLiteral("\"ROWS\" expected but %1 found").arg(found()));
                if (accept(QStringLiteral("with")))
                    expect(QStringLiteral("ties"));
                else
                    expect(QStringLiteral("only"));
            }
            if (top && limited)
                m_parts->limit = text(from);
        }
        return ordered || limited;
    }

    // True when there was one.
    bool into(bool top) {
        if (!is(QStringLiteral("into")))
            return false;
        // The index is taken before the cursor moves, so the recorded text begins with INTO
        // itself, unlike `with` and `limit`, which leave out their keyword.
        const size_t from = m_i++;
        if (accept(QStringLiteral("outfile"))) {
            stringLiteral();
            if (accept(QStringLiteral("character"))) {
                expect(QStringLiteral("set"));
                charsetName();
            } else if (accept(QStringLiteral("charset"))) {
                charsetName();
            }
            if (acceptAny({"fields", "columns"})) {
                bool any = false;
                // The options may come in any order and may repeat; the flag makes sure that at
                // least one follows FIELDS or COLUMNS.
                while (true) {
                    if (accept(QStringLiteral("terminated")) || accept(QStringLiteral("escaped"))) {
                        expect(QStringLiteral("by"));
                        stringLiteral();
                    } else if (accept(QStringLiteral("optionally")) || is(QStringLiteral("enclosed"))) {
                        expect(QStringLiteral("enclosed"));
                        expect(QStringLiteral("by"));
                        stringLiteral();
                    } else {
                        break;
                    }
                    any = true;
                }
                if (!any)
                    fail(QStringLiteral("\"TERMINATED\" expected but %1 found").arg(found()));
            }
            if (accept(QStringLiteral("lines"))) {
                bool any = false;
                while (accept(QStringLiteral("starting")) || accept(QStringLiteral("terminated"))) {
                    expect(QStringLiteral("by"));
                    stringLiteral();
                    any = true;
                }
                if (!any)
                    fail(QStringLiteral("\"TERMINATED\" expected but %1 found").arg(found()));
            }
        } else if (accept(QStringLiteral("dumpfile"))) {
            stringLiteral();
        } else {
            // The targets are user variables or plain names, separated by commas.
            do {
                if (cur().kind == Tok::Var)
                    ++m_i;
                else
                    name();
            } while (accept(QStringLiteral(",")));
        }
        if (top)
            m_parts->into = text(from);
        return true;
    }

    void locking(bool top) {
        // The text is recorded with its leading FOR or LOCK. Without either word the method
        // returns before it touches the parts.
        const size_t from = m_i;
        if (accept(QStringLiteral("for"))) {
            if (!accept(QStringLiteral("update"))) {
                expect(QStringLiteral("share"));
            }
            if (accept(QStringLiteral("of"))) {
                do
                    tableName();
                while (accept(QStringLiteral(",")));
            }
        } else if (accept(QStringLiteral("lock"))) {
            expect(QStringLiteral("in"));
            expect(QStringLiteral("share"));
            expect(QStringLiteral("mode"));
        } else {
            return;
        }
        // WAIT needs a number, NOWAIT stands alone and SKIP needs LOCKED. With none of them the
        // clause is complete already.
        if (accept(QStringLiteral("wait")))
            length();
        else if (!accept(QStringLiteral("nowait")) && accept(QStringLiteral("skip")))
            expect(QStringLiteral("locked"));
        if (top)
            m_parts->locking = text(from);
    }

    void charsetName() {
        if (cur().kind == Tok::String || isName())
            ++m_i;
        else
            fail(QStringLiteral("Character set expected but %1 found").arg(found()));
    }

    // A name followed by ".*" (or a name, a dot, a name and ".*") at m_i: all columns of a table.
    bool allColumns() const {
        // Reading j + 1 and j + 2 stays within the list: the token before each has just been seen
        // to be a word, a quoted name or a dot, so it is not the end token. Two rounds cover "t.*"
        // and "db.t.*".
        size_t j = m_i;
        for (int part = 0; part < 2; ++part) {
            if (m_t[j].kind != Tok::Word && m_t[j].kind != Tok::Quoted)
                return false;
            if (!isWord(m_t[j + 1], QStringLiteral(".")))
                return false;
            if (isWord(m_t[j + 2], QStringLiteral("*")))
                return true;
            j += 2;
        }
        return false;
    }
    // `first`: the first item, which alone may be "*".
    void selectItem(bool top, bool first) {
        // An item is one expression with an optional alias. Only the outermost SELECT records it,
        // but nested ones go through the same checks.
        const size_t from = m_i;
        QString alias;
        if (allColumns()) {
            // Ends because allColumns has already found the star a few tokens ahead.
            while (!accept(QStringLiteral("*")))
                ++m_i;
        } else if (!(first && accept(QStringLiteral("*")))) {
            expr();
        }
        const size_t exprEnd = m_i;
        // A star takes no alias, whether it stands alone (first token) or after a table name (last
        // token). COUNT(*) ends with ")" and so can have one.
        if (!isWord(m_t[from], QStringLiteral("*")) && !isWord(m_t[exprEnd - 1], QStringLiteral("*"))) {
            if (accept(QStringLiteral("as"))) {
                if (cur().kind == Tok::String)
                    ++m_i;
                else
                    name();
                alias = m_t[m_i - 1].text;
            } else if ((isName() && !is(QStringLiteral("sounds"))) || cur().kind == Tok::String) {
                // SOUNDS after an expression is always SOUNDS LIKE.
                alias = m_t[m_i++].text;
            }
        }
        if (!top)
            return;
        SqlSelectItem item;
        item.expression = textBetween(from, exprEnd);
        item.alias = alias;
        // One aggregate call: name, "(", ..., ")" with the parentheses matching.
        if (exprEnd - from >= 3 && m_t[from].kind == Tok::Word &&
            aggregates().contains(m_t[from].text.toLower()) && isWord(m_t[from + 1], QStringLiteral("(")) &&
            isWord(m_t[exprEnd - 1], QStringLiteral(")"))) {
            // Looks for the parenthesis that closes the first one. In "SUM(a) + MAX(b)" the tokens
            // run from 0 to 8 and the first call closes at 3, not at 8, so the item is not split.
            // "SUM(a) OVER (ORDER BY b)" is left whole for the same reason.
            int depth = 0;
            size_t close = from + 1;
            for (size_t j = from + 1; j < exprEnd; ++j) {
                if (isWord(m_t[j], QStringLiteral("(")))
                    ++depth;
                else if (isWord(m_t[j], QStringLiteral(")")) && --depth == 0) {
                    close = j;
                    break;
                }
            }
            if (close == exprEnd - 1) {
                // The argument starts after the name, "(" and an optional DISTINCT or ALL.
                // "count(DISTINCT a)" gives the aggregate COUNT, distinct set and the argument
                // "a"; the item's expression still holds the whole call.
                size_t argStart = from + 2;
                item.distinct = isWord(m_t[argStart], QStringLiteral("distinct"));
                if (item.distinct || isWord(m_t[argStart], QStringLiteral("all")))
                    ++argStart;
                item.aggregate = m_t[from].text.toUpper();
                item.argument = textBetween(argStart, close);
            }
        }
        m_parts->items << item;
    }

    // Serves GROUP BY, ORDER BY and the sort lists inside functions and windows. With null the
    // items are checked but not kept.
    void sortList(QList<SqlSortItem> *items) {
        do {
            const size_t from = m_i;
            expr();
            SqlSortItem item;
            // Taken before the direction is read, so ASC or DESC stays out of the expression. The
            // direction keeps the letter case of the text and is left unset when none is given.
            item.expression = text(from);
            if (acceptAny({"asc", "desc"}))
                item.direction = m_t[m_i - 1].text;
            if (items)
                *items << item;
        } while (accept(QStringLiteral(",")));
    }

    // --- FROM
    void tableRefs(bool top) {
        // The first table has no join text; each later one carries the words that connect it to
        // what stands before it.
        tableFactor(top, QString());
        while (true) {
            const size_t joinStart = m_i;
            if (accept(QStringLiteral(","))) {
                tableFactor(top, QStringLiteral(","));
                continue;
            }
            // What may follow depends on the join: LEFT and RIGHT demand ON or USING, INNER, CROSS
            // and plain JOIN may have it, and NATURAL has none, so an ON after it is left unread.
            bool needsCondition = false, allowsCondition = true;
            if (accept(QStringLiteral("natural"))) {
                allowsCondition = false;
                if (acceptAny({"left", "right"}))
                    accept(QStringLiteral("outer"));
                else
                    accept(QStringLiteral("inner"));
                expect(QStringLiteral("join"));
            } else if (acceptAny({"left", "right"})) {
                accept(QStringLiteral("outer"));
                expect(QStringLiteral("join"));
                needsCondition = true;
            } else if (acceptAny({"inner", "cross"})) {
                expect(QStringLiteral("join"));
            } else if (!acceptAny({"join", "straight_join"})) {
                // No join word, so the list is over. No token has been taken in this round and the
                // caller goes on with the next clause.
                return;
            }
            // Has to be read before tableFactor moves the cursor on. The words are kept as typed,
            // for example "LEFT OUTER JOIN".
            const QString join = text(joinStart);
            const int index = tableFactor(top, join);
            const size_t condStart = m_i;
            QString condition;
            // The two forms are stored differently: for "ON a.id = b.id" the condition is "a.id =
            // b.id" without ON, while "USING (id)" keeps its keyword. That is how they can be told
            // apart later.
            if (allowsCondition && accept(QStringLiteral("on"))) {
                expr();
                condition = text(condStart + 1);
            } else if (allowsCondition && accept(QStringLiteral("using"))) {
                expect(QStringLiteral("("));
                do
                    name();
                while (accept(QStringLiteral(",")));
                expect(QStringLiteral(")"));
                condition = text(condStart);
            } else if (needsCondition) {
                fail(QStringLiteral("\"ON\" expected but %1 found").arg(found()));
            }
            // The condition is known only after the source has been recorded, so it is added
            // through the index. A nested join has the index -1 and keeps no condition of its own.
            if (index >= 0)
                m_parts->sources[index].condition = condition;
        }
    }

    // A table name, qualified or not; returns its text.
    QString tableName() {
        const size_t from = m_i;
        name();
        if (accept(QStringLiteral(".")))
            nameAfterDot();
        return text(from);
    }

    // A table's alias; WINDOW after a table starts the window clause.
    QString alias() {
        // After AS a name or a string is required. Without AS a string or any word that isName
        // allows is taken, so a reserved keyword that follows the table is not swallowed. An empty
        // result means no alias.
        if (accept(QStringLiteral("as"))) {
            if (cur().kind == Tok::String)
                return m_t[m_i++].text;
            return name();
        }
        if ((isName() && !is(QStringLiteral("window"))) || cur().kind == Tok::String)
            return m_t[m_i++].text;
        return QString();
    }

    // "(" query ")" alias [(columns)].
    void derivedTable(SqlSource &source, size_t from) {
        subquery();
        // The table text is the query with its parentheses, taken before the alias is read.
        source.table = text(from);
        source.derived = true;
        source.alias = alias();
        if (source.alias.isEmpty())
            fail(QStringLiteral("The derived table's alias expected but %1 found").arg(found()));
        if (is(QStringLiteral("("))) {
            expect(QStringLiteral("("));
            do
                name();
            while (accept(QStringLiteral(",")));
            expect(QStringLiteral(")"));
        }
        // The whole query text stands in the list of used tables, and the alias entry has the form
        // "a=(SELECT ...)". The tables inside the query were added earlier, when its own FROM was
        // parsed.
        m_parts->usedTables << source.table;
        m_parts->aliases << source.alias + QLatin1Char('=') + source.table;
    }

    // One table, derived table or parenthesised join; its index in the parts' sources when
    // it is recorded there, else -1.
    int tableFactor(bool top, const QString &join) {
        // Whatever the form, one call makes one source. Its tables and aliases are listed at every
        // depth, but the source itself is recorded for the outermost FROM only.
        SqlSource source;
        source.join = join;
        const size_t from = m_i;
        if (accept(QStringLiteral("{"))) {
            // Inside the braces, and inside a parenthesised join further down, tableRefs runs with
            // false: the inner tables are listed as used, but the group is a single source whose
            // table is its whole text.
            name(); // OJ
            tableRefs(false);
            expect(QStringLiteral("}"));
            source.table = text(from);
            source.derived = true;
        } else if (is(QStringLiteral("json_table")) && isWord(peek(), QStringLiteral("("))) {
            m_i += 2;
            expr();
            expect(QStringLiteral(","));
            stringLiteral();
            jsonColumns();
            expect(QStringLiteral(")"));
            source.table = text(from);
            source.derived = true;
            source.alias = alias();
            // As with a derived table, the full JSON_TABLE call stands for the table name. Here
            // the alias is optional.
            m_parts->usedTables << source.table;
            if (!source.alias.isEmpty())
                m_parts->aliases << source.alias + QLatin1Char('=') + source.table;
        } else if (is(QStringLiteral("("))) {
            const auto joined = [&] {
                expect(QStringLiteral("("));
                tableRefs(false);
                expect(QStringLiteral(")"));
                source.table = text(from);
                source.derived = true;
            };
            if (opensQuery()) {
                // A derived table, or a parenthesised join that starts with one:
                // "((SELECT ...) AS a JOIN t ON ...)".
                const SelectParts before = *m_parts;
                // The first reading may have listed tables and aliases before it failed. Without
                // going back to these copies, the second reading would list them again. For
                // "((SELECT 1) AS a JOIN t ON 1)" derivedTable fails at AS, where it wants \")\",
                // and joined() then reads the text as a join.
                const SqlSource blank = source;
                either([&] { derivedTable(source, from); },
                       [&] {
                           *m_parts = before;
                           source = blank;
                           joined();
                       });
            } else {
                joined();
            }
        } else {
            source.table = tableName();
            // The bare name is kept for the lists, while source.table grows with what belongs to
            // the table in the text. "t PARTITION (p0) AS x" gives the source table "t PARTITION
            // (p0)", the used table "t" and the alias entry "x=t".
            const QString table = source.table;
            if (accept(QStringLiteral("partition"))) {
                expect(QStringLiteral("("));
                do
                    name();
                while (accept(QStringLiteral(",")));
                expect(QStringLiteral(")"));
                source.table = text(from);
            }
            if (is(QStringLiteral("for")) && isWord(peek(), QStringLiteral("system_time"))) {
                m_i += 2;
                if (accept(QStringLiteral("all"))) {
                } else if (accept(QStringLiteral("as"))) {
                    expect(QStringLiteral("of"));
                    // TIMESTAMP and TRANSACTION are optional, at most one of them is taken, and
                    // the result does not matter.
                    accept(QStringLiteral("timestamp")) || accept(QStringLiteral("transaction"));
                    bitExpr();
                } else if (accept(QStringLiteral("between")) || accept(QStringLiteral("from"))) {
                    // Reads the word that accept has just taken, so it has to come before the next
                    // accept. It decides whether AND or TO separates the two bounds.
                    const bool between = isWord(m_t[m_i - 1], QStringLiteral("between"));
                    accept(QStringLiteral("timestamp")) || accept(QStringLiteral("transaction"));
                    // bitExpr instead of expr, since a full expression would take the AND of
                    // BETWEEN as its own operator.
                    bitExpr();
                    expect(between ? QStringLiteral("and") : QStringLiteral("to"));
                    accept(QStringLiteral("timestamp")) || accept(QStringLiteral("transaction"));
                    bitExpr();
                } else {
                    fail(QStringLiteral("\"AS OF\" expected but %1 found").arg(found()));
                }
                source.table = text(from);
            }
            source.alias = alias();
            const size_t hints = m_i;
            while (acceptAny({"use", "ignore", "force"})) {
                if (!acceptAny({"index", "key"}))
                    fail(QStringLiteral("\"INDEX\" expected but %1 found").arg(found()));
                if (accept(QStringLiteral("for"))) {
                    if (!accept(QStringLiteral("join"))) {
                        if (!acceptAny({"order", "group"}))
                            fail(QStringLiteral("\"JOIN\" expected but %1 found").arg(found()));
                        expect(QStringLiteral("by"));
                    }
                }
                expect(QStringLiteral("("));
                // An empty list is allowed, as in USE INDEX (). PRIMARY is tried before name().
                if (!is(QStringLiteral(")")))
                    do
                        if (!accept(QStringLiteral("primary")))
                            name();
                    while (accept(QStringLiteral(",")));
                expect(QStringLiteral(")"));
                accept(QStringLiteral(","));
            }
            source.hints = text(hints);
            m_parts->usedTables << table;
            if (!source.alias.isEmpty())
                m_parts->aliases << source.alias + QLatin1Char('=') + table;
        }
        // The source is dropped for a nested FROM; the tables and aliases listed above remain.
        if (!top)
            return -1;
        m_parts->sources << source;
        return int(m_parts->sources.size()) - 1;
    }

    // COLUMNS (...) of JSON_TABLE.
    void jsonColumns() {
        expect(QStringLiteral("columns"));
        expect(QStringLiteral("("));
        // `continue` in a do-while jumps to the condition, so the comma after a NESTED or
        // ORDINALITY column is still read before the next round.
        do {
            if (accept(QStringLiteral("nested"))) {
                expect(QStringLiteral("path"));
                stringLiteral();
                // NESTED PATH holds a COLUMNS list of its own, to any depth.
                jsonColumns();
                continue;
            }
            name();
            if (accept(QStringLiteral("for"))) {
                expect(QStringLiteral("ordinality"));
                continue;
            }
            columnType();
            accept(QStringLiteral("exists"));
            expect(QStringLiteral("path"));
            stringLiteral();
            // [NULL | ERROR | DEFAULT value] ON EMPTY, then the same ON ERROR
            while (is(QStringLiteral("null")) || is(QStringLiteral("error")) ||
                   is(QStringLiteral("default"))) {
                // DEFAULT is followed by a value, NULL and ERROR stand alone; all of them need ON
                // EMPTY or ON ERROR afterwards.
                if (accept(QStringLiteral("default")))
                    primary();
                else
                    ++m_i;
                expect(QStringLiteral("on"));
                if (!acceptAny({"empty", "error"}))
                    fail(QStringLiteral("\"EMPTY\" expected but %1 found").arg(found()));
            }
        } while (accept(QStringLiteral(",")));
        expect(QStringLiteral(")"));
    }
    // A column's data type: its name, length and precision, sign and character set.
    void columnType() {
        static const QSet<QString> types =
            wordSet("bigint binary bit blob bool boolean char character date datetime dec decimal double "
                    "enum fixed float "
                    "float4 float8 geometry inet4 inet6 int int1 int2 int3 int4 int8 integer json long "
                    "longblob longtext "
                    "mediumblob mediumint mediumtext national nchar numeric nvarchar point real serial set "
                    "smallint text "
                    "time timestamp tinyblob tinyint tinytext uuid varbinary varchar year");
        // lower() is empty for a quoted name or a symbol, so those are refused as well.
        if (!types.contains(lower()))
            fail(QStringLiteral("Type expected but %1 found").arg(found()));
        ++m_i;
        accept(QStringLiteral("precision"));
        if (accept(QStringLiteral("("))) {
            length();
            if (accept(QStringLiteral(",")))
                length();
            expect(QStringLiteral(")"));
        }
        while (acceptAny({"unsigned", "signed", "zerofill", "binary", "ascii", "unicode"}))
            ;
        if (accept(QStringLiteral("character"))) {
            expect(QStringLiteral("set"));
            charsetName();
        } else if (accept(QStringLiteral("charset"))) {
            charsetName();
        }
        if (accept(QStringLiteral("collate")))
            charsetName();
    }

    // --- expressions
    // A condition; with `terms`, the terms of its top-level AND chain.
    void condition(QList<SqlCondition> *terms) {
        // Without a list to fill, the condition is an ordinary expression. Nested queries come
        // this way, so they cannot disturb the term that the outermost WHERE or HAVING is
        // tracking.
        if (!terms) {
            expr();
            return;
        }
        const size_t start = m_i;
        QList<SqlCondition> list;
        do {
            const size_t from = m_i;
            // Tells markLeft which operand to watch. The end is set back to 0 for each term, as a
            // value at or below the start means "no operator seen yet".
            m_termStart = from;
            m_termLeftEnd = 0;
            notExpr();
            SqlCondition c;
            c.text = text(from);
            // "a > 5 AND b LIKE 'x%'" gives two terms: \"a\" with \"> 5\", and \"b\" with \"LIKE
            // 'x%'\". A term without an operator after its first operand, such as \"NOT a = 1\" or
            // \"(a OR b)\", keeps its text but has no left and rest.
            if (m_termLeftEnd > from) {
                c.left = textBetween(from, m_termLeftEnd);
                c.rest = textBetween(m_termLeftEnd, m_i);
            }
            list << c;
        } while (acceptAny({"and", "&&"}));
        // Tracking stops here, so that expressions in later clauses do not change m_termLeftEnd.
        m_termStart = size_t(-1);
        // An OR or XOR shows that the chain was just the first operand of something larger, since
        // AND binds tighter. The terms gathered so far would be wrong on their own, so the rest is
        // read and the whole condition becomes one term without left and rest.
        if (is(QStringLiteral("xor")) || is(QStringLiteral("or")) || is(QStringLiteral("||"))) {
            while (acceptAny({"or", "||", "xor"}))
                andExpr();
            list = {SqlCondition{text(start), QString(), QString()}};
            m_parts->whereOr = terms == &m_parts->whereTerms;
        }
        *terms = list;
    }
    void expr() {
        // An assignment such as "@n := @n + 1"; its right side is an expression again, so
        // assignments can be chained.
        if (cur().kind == Tok::Var && isWord(peek(), QStringLiteral(":="))) {
            m_i += 2;
            expr();
            return;
        }
        orExpr();
    }
    void orExpr() {
        // Each level calls the next tighter one: OR, XOR, AND, NOT, comparisons, predicates, then
        // the arithmetic in bitExpr.
        xorExpr();
        while (acceptAny({"or", "||"}))
            xorExpr();
    }
    void xorExpr() {
        andExpr();
        while (accept(QStringLiteral("xor")))
            andExpr();
    }
    void andExpr() {
        notExpr();
        while (acceptAny({"and", "&&"}))
            notExpr();
    }
    // NOT, and IS [NOT] TRUE, FALSE or UNKNOWN above the comparisons.
    void notExpr() {
        // NOT stands above the comparisons, so "NOT a = b" negates the whole comparison. The
        // operand then starts one token later than the term, and so markLeft ignores it.
        if (accept(QStringLiteral("not"))) {
            notExpr();
            return;
        }
        const size_t start = m_i;
        boolPrimary();
        // IS NULL and IS NOT NULL were already taken by boolPrimary, so an IS that is still here
        // needs a truth value.
        while (is(QStringLiteral("is"))) {
            markLeft(start);
            ++m_i;
            accept(QStringLiteral("not"));
            if (!acceptAny({"true", "false", "unknown"}))
                fail(QStringLiteral("\"TRUE\", \"FALSE\" or \"UNKNOWN\" expected but %1 found").arg(found()));
        }
    }
    // Where the first operand of the AND term being parsed ends, when an operator follows it.
    void markLeft(size_t start) {
        // The first operator wins: in "a = 1 IS TRUE" the mark stays after \"a\" although IS calls
        // this again. Operands that start elsewhere, such as those on the right or inside
        // parentheses, do not match the start.
        if (start == m_termStart && m_termLeftEnd <= start)
            m_termLeftEnd = m_i;
    }
    // Predicates compared, and IS [NOT] NULL.
    void boolPrimary() {
        static const QStringList cmp{QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("!="),
                                     QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("<="),
                                     QStringLiteral(">="), QStringLiteral("<=>")};
        // The start is kept because markLeft has to know whether the operand just read began the
        // term.
        const size_t start = m_i;
        predicate();
        while (true) {
            if (cur().kind == Tok::Symbol && cmp.contains(cur().text)) {
                markLeft(start);
                ++m_i;
                // ANY, ALL and SOME compare with the rows of a query, so a query in parentheses
                // has to follow.
                if (acceptAny({"any", "all", "some"}))
                    subquery();
                else
                    predicate();
            } else if (is(QStringLiteral("is")) &&
                       (isWord(peek(), QStringLiteral("null")) ||
                        (isWord(peek(), QStringLiteral("not")) && isWord(peek(2), QStringLiteral("null"))))) {
                markLeft(start);
                // IS NOT NULL is three tokens, IS NULL two.
                m_i += isWord(peek(), QStringLiteral("not")) ? 3 : 2;
            } else {
                return;
            }
        }
    }
    // A bit expression with at most one of [NOT] IN, LIKE, BETWEEN, REGEXP, SOUNDS LIKE and
    // MEMBER OF.
    void predicate() {
        const size_t start = m_i;
        // The operand is read first and the mark set when an operator turns up, so in "a + 1 IN
        // (2, 3)" the left side is \"a + 1\".
        bitExpr();
        if (is(QStringLiteral("sounds"))) {
            markLeft(start);
            ++m_i;
            expect(QStringLiteral("like"));
            bitExpr();
            return;
        }
        if (is(QStringLiteral("member")) && isWord(peek(), QStringLiteral("of"))) {
            markLeft(start);
            m_i += 2;
            expect(QStringLiteral("("));
            expr();
            expect(QStringLiteral(")"));
            return;
        }
        // Looks past an optional NOT without taking it. `op` refers to the token itself, so it
        // still names the operator after the cursor has moved on.
        const bool negated = is(QStringLiteral("not"));
        const Token &op = peek(negated ? 1 : 0);
        static const QStringList words{QStringLiteral("like"), QStringLiteral("regexp"),
                                       QStringLiteral("rlike"), QStringLiteral("in"),
                                       QStringLiteral("between")};
        if (op.kind != Tok::Word || !words.contains(op.text.toLower())) {
            if (negated) {
                // NOT after an operand only negates LIKE, IN, BETWEEN or REGEXP.
                ++m_i;
                fail(QStringLiteral("\"LIKE\", \"IN\", \"BETWEEN\" or \"REGEXP\" expected but %1 found")
                         .arg(found()));
            }
            return;
        }
        markLeft(start);
        m_i += negated ? 2 : 1;
        const QString word = op.text.toLower();
        if (word == QLatin1String("in")) {
            expect(QStringLiteral("("));
            // The list may be a query as well as values, which parenthesised() sorts out.
            parenthesised();
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("between")) {
            // The lower bound is a bitExpr, which stops at AND. With expr the AND of "a BETWEEN 1
            // AND 2" would be taken as a logical operator and the upper bound would be lost.
            bitExpr();
            expect(QStringLiteral("and"));
            predicate();
        } else {
            bitExpr();
            if (word == QLatin1String("like") && accept(QStringLiteral("escape")))
                bitExpr();
        }
    }
    // What follows "(" in an expression: a query, or a list of expressions. A list that is one
    // query in parentheses may go on with set operators, ORDER BY and LIMIT. True for a query.
    bool parenthesised() {
        if (is(QStringLiteral("select")) || is(QStringLiteral("with")) || is(QStringLiteral("values"))) {
            query(false);
            return true;
        }
        // In "((SELECT 1) UNION SELECT 2)" the cursor is at token 1 here. primary reads "(SELECT
        // 1)", which covers tokens 1 to 4, and sets m_queryStart to 1 and m_queryEnd to 5. Both
        // match, so UNION may follow. In "((SELECT 1) + 1)" the cursor ends at 7, so it is a plain
        // expression.
        const size_t first = m_i;
        exprList();
        if (m_queryStart != first || m_queryEnd != m_i)
            return false;
        while (atSetOperator()) {
            requireParenthesesBeforeSetOperator();
            ++m_i;
            acceptAny({"all", "distinct"});
            term(false);
        }
        // Takes nothing when there is no ORDER BY or LIMIT.
        orderAndLimit(false);
        return true;
    }
    void exprList() {
        do
            expr();
        while (accept(QStringLiteral(",")));
    }
    // Binary operators above the predicates, lowest precedence first.
    void bitExpr(int level = 0) {
        // The position in this list is the precedence. The number 3 used for INTERVAL below means
        // the "+" and "-" entry, so adding a level in front of it calls for changing that number.
        static const QList<QStringList> levels{{QStringLiteral("|")},
                                               {QStringLiteral("&")},
                                               {QStringLiteral("<<"), QStringLiteral(">>")},
                                               {QStringLiteral("+"), QStringLiteral("-")},
                                               {QStringLiteral("*"), QStringLiteral("/"), QStringLiteral("%"),
                                                QStringLiteral("div"), QStringLiteral("mod")},
                                               {QStringLiteral("^")},
                                               {QStringLiteral("->"), QStringLiteral("->>")}};
        if (level == int(levels.size())) {
            unary();
            return;
        }
        // Reads an operand of the next tighter level, then further operands as long as an operator
        // of this level follows. For "a + b * c" level 3 takes \"+\", and level 4, called for its
        // right side, takes \"b * c\".
        bitExpr(level + 1);
        while (true) {
            bool matched = false;
            for (const QString &op : levels[level])
                if ((cur().kind == Tok::Symbol || cur().kind == Tok::Word) && is(op)) {
                    matched = true;
                    break;
                }
            if (!matched)
                return;
            ++m_i;
            // "d + INTERVAL 1 DAY" is an interval with a unit. "d + INTERVAL(1, 5)" is the
            // function: reading a unit fails there, and the second attempt parses it as an
            // ordinary operand.
            if (level == 3 && is(QStringLiteral("interval")))
                either([&] { interval(); }, [&] { bitExpr(level + 1); });
            else
                bitExpr(level + 1);
        }
    }
    void interval() {
        expect(QStringLiteral("interval"));
        // The amount may be a full expression, as in INTERVAL 1 + 1 DAY; it ends at the unit
        // because a word like DAY is no operator.
        expr();
        unit();
    }
    void unit() {
        if (!intervalUnits().contains(lower()))
            fail(QStringLiteral("Interval unit expected but %1 found").arg(found()));
        ++m_i;
    }
    void unary() {
        // Prefix operators can be repeated, as in "- -a". BINARY counts as one of them.
        if (acceptAny({"-", "+", "~", "!", "binary"})) {
            unary();
            return;
        }
        primary();
        while (accept(QStringLiteral("collate")))
            charsetName();
    }

    void primary() {
        // A reference to the first token, which stays the same while the cursor advances.
        const Token &t = cur();
        switch (t.kind) {
        case Tok::Number:
        case Tok::Param:
            ++m_i;
            return;
        case Tok::String:
            // Neighbouring strings form one literal, so 'a' 'b' is a single value.
            while (cur().kind == Tok::String)
                ++m_i;
            return;
        case Tok::Var:
            ++m_i;
            return;
        case Tok::End:
            fail(QStringLiteral("Expression expected but the end of the text found"));
        default:
            break;
        }
        const QString word = lower();
        if (is(QStringLiteral("("))) {
            // The position of the parenthesis is kept for parenthesised(), which may be waiting
            // one level up to learn whether its whole content was one query.
            const size_t open = m_i++;
            const bool query = parenthesised();
            expect(QStringLiteral(")"));
            if (query) {
                m_queryStart = open;
                m_queryEnd = m_i;
            }
            return;
        }
        // The escape form in braces: a name, then an expression, as in {fn now()}.
        if (accept(QStringLiteral("{"))) {
            name();
            expr();
            expect(QStringLiteral("}"));
            return;
        }
        if (t.kind == Tok::Word) {
            // Character-set introducers and typed literals.
            if (word.startsWith(QLatin1Char('_')) && characterSets().contains(word.mid(1))) {
                ++m_i;
                // Besides a string, a number may follow whose second character is x or b, as in
                // "_utf8 0x41". The size test keeps a one-digit number from being indexed past its
                // end.
                if (cur().kind != Tok::String && !(cur().kind == Tok::Number && cur().text.size() > 1 &&
                                                   QStringLiteral("xXbB").contains(cur().text[1])))
                    fail(QStringLiteral("String expected but %1 found").arg(found()));
                ++m_i;
                return;
            }
            // DATE, TIME and TIMESTAMP start a literal only when a string follows; otherwise they
            // go on below as a name or a function.
            if ((word == QLatin1String("date") || word == QLatin1String("time") ||
                 word == QLatin1String("timestamp")) &&
                peek().kind == Tok::String) {
                m_i += 2;
                return;
            }
            // Comes before the test for reserved words, which would refuse forms such as CASE and
            // EXISTS. When it returns false the cursor has not moved.
            if (specialForm(word))
                return;
            if (isReserved(t)) {
                // The order of these tests matters: a word that is both a function and a value,
                // such as CURRENT_TIMESTAMP, is a call when "(" follows and a value otherwise.
                if (reservedFunctions().contains(word) && isWord(peek(), QStringLiteral("("))) {
                    ++m_i;
                    call(word);
                    return;
                }
                if (reservedValues().contains(word)) {
                    ++m_i;
                    return;
                }
                // A function without its parenthesis. As "(" is known not to follow, expect throws
                // here, and the error lies on the token after the name rather than on the name.
                if (reservedFunctions().contains(word)) {
                    ++m_i;
                    expect(QStringLiteral("("));
                }
                fail(QStringLiteral("Expression expected but %1 found").arg(found()));
            }
        }
        // isName says no to the server's own functions in front of "(", so they are let in
        // separately.
        if (!isName() && !(t.kind == Tok::Word && builtinFunctions().contains(word)))
            fail(QStringLiteral("Expression expected but %1 found").arg(found()));
        ++m_i;
        // Only an unquoted word can be a function here, and `word` is its lower-case form, as the
        // lookups in call need it.
        if (is(QStringLiteral("(")) && m_t[m_i - 1].kind == Tok::Word) {
            call(word);
            return;
        }
        // Reads "table.column" or "database.table.column"; parts after a dot may be reserved
        // words.
        while (accept(QStringLiteral("."))) {
            nameAfterDot();
            if (is(QStringLiteral("("))) {
                arguments(); // a stored function of another database
                return;
            }
        }
    }
    void arguments() {
        expect(QStringLiteral("("));
        if (!is(QStringLiteral(")")))
            exprList();
        expect(QStringLiteral(")"));
    }
    // A function call at "(" after the name `word`, and its window.
    void call(const QString &word) {
        expect(QStringLiteral("("));
        // These take one value with an optional DISTINCT or ALL and may have a sort order inside
        // the parentheses.
        if (aggregates().contains(word) || word == QLatin1String("group_concat") ||
            word.startsWith(QLatin1String("bit_")) || word.startsWith(QLatin1String("std")) ||
            word.startsWith(QLatin1String("var")) || word == QLatin1String("json_arrayagg")) {
            // The star is no expression, so expr would refuse it; COUNT(*) is finished off here,
            // including its window.
            if (word == QLatin1String("count") && accept(QStringLiteral("*"))) {
                expect(QStringLiteral(")"));
                over();
                return;
            }
            const bool distinct = accept(QStringLiteral("distinct"));
            if (!distinct)
                accept(QStringLiteral("all"));
            // Only COUNT(DISTINCT ...) and GROUP_CONCAT take several values.
            const bool several =
                word == QLatin1String("group_concat") || (distinct && word == QLatin1String("count"));
            several ? exprList() : expr();
            if (accept(QStringLiteral("order"))) {
                expect(QStringLiteral("by"));
                sortList(nullptr);
            }
            if (word == QLatin1String("group_concat") && accept(QStringLiteral("separator")))
                stringLiteral();
            if (accept(QStringLiteral("limit"))) {
                number();
                if (accept(QStringLiteral(",")) || accept(QStringLiteral("offset")))
                    number();
            }
        } else if (dateArithmetic().contains(word)) {
            // The first value is a date expression; the second depends on the function. DATE_ADD
            // and DATE_SUB need INTERVAL, while ADDDATE and SUBDATE also take a plain value, as in
            // ADDDATE(d, 5).
            expr();
            expect(QStringLiteral(","));
            if (is(QStringLiteral("interval")))
                either([&] { interval(); }, [&] { expr(); });
            else if (word.startsWith(QLatin1String("date_")))
                fail(QStringLiteral("\"INTERVAL\" expected but %1 found").arg(found()));
            else
                expr();
        } else if (!is(QStringLiteral(")"))) {
            // The server's own functions take as many values as its grammar says.
            const auto arity = fixedArity().constFind(word);
            if (arity != fixedArity().cend() && arity->second == 0)
                fail(QStringLiteral("\")\" expected but %1 found").arg(found()));
            int count = 0;
            do {
                expr();
                ++count;
                // Too many values are reported at the comma that starts the first surplus one: in
                // MOD(a, b, c) at the comma after b. Too few are noticed at the end, so LEFT(a)
                // fails at \")\" with a comma expected.
                if (arity != fixedArity().cend() && count == arity->second && is(QStringLiteral(",")))
                    fail(QStringLiteral("\")\" expected but %1 found").arg(found()));
            } while (accept(QStringLiteral(",")));
            if (arity != fixedArity().cend() && count < arity->first)
                fail(QStringLiteral("\",\" expected but %1 found").arg(found()));
        }
        expect(QStringLiteral(")"));
        // The sort order of functions such as PERCENTILE_CONT stands outside the parentheses,
        // before the window.
        if (accept(QStringLiteral("within"))) {
            expect(QStringLiteral("group"));
            expect(QStringLiteral("("));
            expect(QStringLiteral("order"));
            expect(QStringLiteral("by"));
            sortList(nullptr);
            expect(QStringLiteral(")"));
        }
        // Has to be tested before over(), which treats a missing OVER as normal.
        if (windowFunctions().contains(word) && !is(QStringLiteral("over")))
            fail(QStringLiteral("\"OVER\" expected but %1 found").arg(found()));
        over();
    }
    void over() {
        if (!accept(QStringLiteral("over")))
            return;
        // OVER is followed by a definition in parentheses or by the name of a window.
        if (is(QStringLiteral("(")))
            windowSpec();
        else
            name();
    }
    void windowSpec() {
        expect(QStringLiteral("("));
        // A window may build on a named one, as in "(w ORDER BY a)". The words that start its
        // other parts are ruled out, since isName could take them for that name.
        if (isName() && !is(QStringLiteral("partition")) && !is(QStringLiteral("order")) &&
            !is(QStringLiteral("rows")) && !is(QStringLiteral("range")))
            name();
        if (accept(QStringLiteral("partition"))) {
            expect(QStringLiteral("by"));
            exprList();
        }
        if (accept(QStringLiteral("order"))) {
            expect(QStringLiteral("by"));
            sortList(nullptr);
        }
        if (acceptAny({"rows", "range"})) {
            // A frame has both bounds after BETWEEN, or else just one.
            if (accept(QStringLiteral("between"))) {
                frameBound();
                expect(QStringLiteral("and"));
                frameBound();
            } else {
                frameBound();
            }
            if (accept(QStringLiteral("exclude"))) {
                if (accept(QStringLiteral("current")))
                    expect(QStringLiteral("row"));
                else if (!acceptAny({"group", "ties"})) {
                    expect(QStringLiteral("no"));
                    expect(QStringLiteral("others"));
                }
            }
        }
        expect(QStringLiteral(")"));
    }
    void frameBound() {
        if (accept(QStringLiteral("unbounded"))) {
            if (!acceptAny({"preceding", "following"}))
                fail(QStringLiteral("\"PRECEDING\" expected but %1 found").arg(found()));
            return;
        }
        if (accept(QStringLiteral("current"))) {
            expect(QStringLiteral("row"));
            return;
        }
        // Without this test bitExpr could take PRECEDING in "ROWS PRECEDING" for a column name,
        // and the error would land on a later token.
        static const QSet<QString> keywords = wordSet("preceding following row current unbounded");
        if (keywords.contains(lower()))
            fail(QStringLiteral("Expression expected but %1 found").arg(found()));
        // INTERVAL is read here directly, because specialForm would demand a \"+\" after it.
        if (is(QStringLiteral("interval")))
            interval();
        else
            bitExpr();
        if (!acceptAny({"preceding", "following"}))
            fail(QStringLiteral("\"PRECEDING\" expected but %1 found").arg(found()));
    }
    void castType() {
        // Kept in a variable because the parts that may follow depend on it after the cursor has
        // moved on.
        const QString type = lower();
        if (!castTypes().contains(type))
            fail(QStringLiteral("Type expected but %1 found").arg(found()));
        ++m_i;
        // SIGNED and UNSIGNED may be followed by INT or INTEGER and have no length, so nothing
        // more is read.
        if (type == QLatin1String("signed") || type == QLatin1String("unsigned")) {
            acceptAny({"int", "integer"});
            return;
        }
        if (type == QLatin1String("double")) {
            accept(QStringLiteral("precision"));
            return;
        }
        if (type == QLatin1String("interval")) {
            unit();
        }
        if (accept(QStringLiteral("("))) {
            length();
            static const QSet<QString> scaled = wordSet("decimal dec float double");
            // A second number, the scale, is read for the types in this set; for others a comma
            // leads to an error at expect.
            if (scaled.contains(type) && accept(QStringLiteral(",")))
                length();
            expect(QStringLiteral(")"));
        }
        if (type == QLatin1String("char") || type == QLatin1String("varchar") ||
            type == QLatin1String("character") || type == QLatin1String("nchar")) {
            if (acceptAny({"character", "char"})) { // CHAR SET is CHARACTER SET
                expect(QStringLiteral("set"));
                charsetName();
            } else if (accept(QStringLiteral("charset"))) {
                charsetName();
            } else {
                acceptAny({"ascii", "unicode", "binary", "byte"});
            }
            if (accept(QStringLiteral("collate")))
                charsetName();
        }
    }
    // The functions and forms with a grammar of their own; false when `word` is none.
    bool specialForm(const QString &word) {
        // Many of these words are ordinary names when no parenthesis follows, so their branches
        // test it. EXISTS, CASE, INTERVAL and MATCH are recognised without it.
        const bool paren = isWord(peek(), QStringLiteral("("));
        if (word == QLatin1String("exists")) {
            ++m_i;
            subquery();
        } else if (word == QLatin1String("case")) {
            ++m_i;
            // "CASE x WHEN ..." has a value to compare, "CASE WHEN ..." has not. The second test
            // is needed because the loop below would accept a CASE without any WHEN.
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
        } else if (word == QLatin1String("interval")) {
            ++m_i;
            bool unitFollows = true;
            if (is(QStringLiteral("("))) {
                // INTERVAL(n, n1, ...) or INTERVAL (expr) unit
                arguments();
                // "INTERVAL(3, 1, 5)" is the function and ends as a plain value. In "INTERVAL (2)
                // DAY + d" a unit follows the parentheses, so it is an interval and has to be
                // followed by \"+\".
                unitFollows = intervalUnits().contains(lower());
                if (unitFollows)
                    ++m_i;
            } else {
                expr();
                unit();
            }
            // An interval stands only before "+" (and as an argument of the date functions).
            if (unitFollows && !is(QStringLiteral("+")))
                fail(QStringLiteral("\"+\" expected but %1 found").arg(found()));
        } else if (word == QLatin1String("match")) {
            ++m_i;
            // The columns may stand in parentheses or as a bare list of names with optional
            // qualifiers.
            if (is(QStringLiteral("(")))
                arguments();
            else
                do {
                    name();
                    while (accept(QStringLiteral(".")))
                        nameAfterDot();
                } while (accept(QStringLiteral(",")));
            expect(QStringLiteral("against"));
            expect(QStringLiteral("("));
            // bitExpr stops before IN, which here begins the search mode; expr would take it as
            // the IN operator. POSITION below reads its first value in the same way.
            bitExpr();
            if (accept(QStringLiteral("in"))) {
                if (accept(QStringLiteral("boolean"))) {
                    expect(QStringLiteral("mode"));
                } else {
                    expect(QStringLiteral("natural"));
                    expect(QStringLiteral("language"));
                    expect(QStringLiteral("mode"));
                    if (accept(QStringLiteral("with"))) {
                        expect(QStringLiteral("query"));
                        expect(QStringLiteral("expansion"));
                    }
                }
            } else if (accept(QStringLiteral("with"))) {
                expect(QStringLiteral("query"));
                expect(QStringLiteral("expansion"));
            }
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("cast") && paren) {
            // Steps over the name and its parenthesis, as the other branches that begin with this
            // step do.
            m_i += 2;
            expr();
            expect(QStringLiteral("as"));
            castType();
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("convert") && paren) {
            m_i += 2;
            expr();
            if (accept(QStringLiteral("using")))
                charsetName();
            else {
                expect(QStringLiteral(","));
                castType();
            }
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("char") && paren) {
            m_i += 2;
            exprList();
            if (accept(QStringLiteral("using")))
                charsetName();
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("extract") && paren) {
            m_i += 2;
            unit();
            expect(QStringLiteral("from"));
            expr();
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("position") && paren) {
            m_i += 2;
            bitExpr();
            expect(QStringLiteral("in"));
            expr();
            expect(QStringLiteral(")"));
        } else if ((word == QLatin1String("substring") || word == QLatin1String("substr") ||
                    word == QLatin1String("mid")) &&
                   paren) {
            m_i += 2;
            expr();
            // Both spellings are accepted: SUBSTRING(s FROM 2 FOR 3) and SUBSTRING(s, 2, 3). The
            // length may be left out in either.
            if (accept(QStringLiteral("from"))) {
                expr();
                if (accept(QStringLiteral("for")))
                    expr();
            } else {
                expect(QStringLiteral(","));
                expr();
                if (accept(QStringLiteral(",")))
                    expr();
            }
            expect(QStringLiteral(")"));
        } else if (word == QLatin1String("trim") && paren) {
            m_i += 2;
            // With a side word, FROM is required: TRIM(BOTH FROM s) and TRIM(BOTH 'x' FROM s)
            // pass, TRIM(BOTH s) does not. Without one, TRIM(s) and TRIM('x' FROM s) both pass.
            const bool side = acceptAny({"both", "leading", "trailing"});
            if (side && accept(QStringLiteral("from"))) {
                expr();
            } else {
                expr();
                if (accept(QStringLiteral("from")))
                    expr();
                else if (side)
                    fail(QStringLiteral("\"FROM\" expected but %1 found").arg(found()));
            }
            expect(QStringLiteral(")"));
        } else if ((word == QLatin1String("next") || word == QLatin1String("previous")) &&
                   isWord(peek(), QStringLiteral("value"))) {
            // NEXT VALUE FOR and PREVIOUS VALUE FOR name a sequence, which is read like a table
            // name but not added to the used tables.
            m_i += 2;
            expect(QStringLiteral("for"));
            tableName();
        } else if (word == QLatin1String("row") && paren) {
            ++m_i;
            arguments();
        } else {
            // No branch was entered, so no token was taken and primary can carry on with the same
            // word.
            return false;
        }
        over();
        return true;
    }

    // A reference, so the text has to outlive the parser; ParseSelect uses the parser within one
    // statement.
    const QString &m_sql;
    // The methods count on an end token closing the list: it stops the loops and keeps the
    // look-ahead within bounds.
    std::vector<Token> m_t;
    // Set when tokenizing stopped early; statement() then throws in any case.
    std::optional<ParseFailure> m_lexical;
    size_t m_i = 0;
    // Not owned and must not be null: even nested queries write their tables and aliases to it.
    SelectParts *m_parts;
    // The AND term being parsed at the top of WHERE or HAVING, and where its first operand
    // ends.
    size_t m_termStart = size_t(-1), m_termLeftEnd = 0;
    // The tokens of the last query in parentheses that an expression was made of.
    size_t m_queryStart = size_t(-1), m_queryEnd = 0;
    // Where the last query block that ended with ORDER BY, LIMIT, INTO or PROCEDURE ends.
    size_t m_blockEnd = size_t(-1);
};

} // namespace

bool ParseSelect(const QString &sql, SelectParts *parts, SqlParseError *error) {
    // Filled in place of the caller's object, so that a failure leaves *parts as it was and
    // results of an earlier call do not mix in.
    SelectParts st;
    try {
        Parser(sql, &st).statement();
    } catch (const ParseFailure &f) {
        // Both `error` and `parts` may be null, for a caller that wants just the yes or no.
        if (error) {
            error->position = f.pos;
            // Lines and columns count from 1. For "SELECT a\\nFROM" with a failure at 13, one line
            // break lies before it, so the line is 2; that break is at 8, the line starts at 9 and
            // the column is 13 - 9 + 1 = 5.
            error->line = int(sql.left(f.pos).count(QLatin1Char('\n'))) + 1;
            // Position 0 is handled apart because lastIndexOf takes a start of -1 as the last
            // character and would search the whole text.
            const int lineStart = f.pos > 0 ? int(sql.lastIndexOf(QLatin1Char('\n'), f.pos - 1)) + 1 : 0;
            error->column = f.pos - lineStart + 1;
            error->text =
                QStringLiteral("%1 at line %2, column %3").arg(f.text).arg(error->line).arg(error->column);
        }
        return false;
    }
    if (parts)
        *parts = st;
    return true;
}

QList<SqlOutlineStatement> OutlineSql(const QString &text) {
    std::optional<ParseFailure> failure;
    // A lexical error does not stop the outline; it covers the tokens that were read up to there.
    const std::vector<Token> tokens = tokenize(text, &failure);
    QList<SqlOutlineStatement> out;
    static const QStringList sections{QStringLiteral("select"), QStringLiteral("from"),
                                      QStringLiteral("where"),  QStringLiteral("group"),
                                      QStringLiteral("order"),  QStringLiteral("having")};
    static const QStringList tableWords{QStringLiteral("update"), QStringLiteral("into"),
                                        QStringLiteral("from"), QStringLiteral("join")};
    size_t i = 0;
    // Each round handles one statement and takes at least one token. Semicolons between
    // statements, also several in a row, are skipped and give no entry.
    while (i < tokens.size() && tokens[i].kind != Tok::End) {
        if (tokens[i].kind == Tok::Symbol && tokens[i].text == QLatin1String(";")) {
            ++i;
            continue;
        }
        SqlOutlineStatement st;
        st.position = tokens[i].pos;
        size_t first = i;
        // Leading parentheses are passed over to find the word that gives the kind. If no word
        // stands there, the kind is empty.
        while (first < tokens.size() && tokens[first].text == QLatin1String("("))
            ++first;
        st.kind = tokens[first].kind == Tok::Word ? tokens[first].text.toLower() : QString();
        // WITH is filed under select, so such a statement goes through ParseSelect below.
        if (st.kind == QLatin1String("with"))
            st.kind = QStringLiteral("select");
        int depth = 0;
        for (; i < tokens.size() && tokens[i].kind != Tok::End; ++i) {
            const Token &t = tokens[i];
            if (t.kind == Tok::Symbol) {
                // A semicolon inside open parentheses does not end the statement. Testing for \"<=
                // 0\" lets it end even after surplus closing parentheses have made the depth
                // negative.
                if (t.text == QLatin1String(";") && depth <= 0)
                    break;
                depth += t.text == QLatin1String("(") ? 1 : t.text == QLatin1String(")") ? -1 : 0;
                continue;
            }
            if (t.kind != Tok::Word)
                continue;
            const QString word = t.text.toLower();
            // A section word counts at the outer level. When the statement itself begins with a
            // parenthesis, depth 1 counts too, so \"(SELECT a FROM t)\" has its sections, while
            // those of the inner query in \"SELECT (SELECT b FROM u)\" are left out.
            const bool outer = depth == 0 || (depth == 1 && tokens[first].pos > st.position);
            if (outer && sections.contains(word)) {
                // The first place of each section is kept, so the second SELECT of a union does
                // not add another entry.
                bool seen = false;
                for (const auto &s : st.sections)
                    seen = seen || s.first == word;
                if (!seen)
                    st.sections << qMakePair(word, t.pos);
            }
            // Statements other than SELECT are not parsed; the name after UPDATE, INTO, FROM or
            // JOIN is taken for a table, at any depth. "INSERT INTO t SELECT * FROM u" gives t and
            // u.
            if (st.kind != QLatin1String("select") && tableWords.contains(word) && i + 1 < tokens.size() &&
                (tokens[i + 1].kind == Tok::Word || tokens[i + 1].kind == Tok::Quoted) &&
                !reservedWords().contains(tokens[i + 1].text.toLower())) {
                QString table = tokens[i + 1].text;
                // A dot that touches the name makes it a qualified one, and the token after the
                // dot is added: "db.t".
                if (i + 3 < tokens.size() && tokens[i + 2].text == QLatin1String(".") &&
                    tokens[i + 2].pos == tokens[i + 1].end)
                    table += QLatin1Char('.') + tokens[i + 3].text;
                if (!st.tables.contains(table))
                    st.tables << table;
            }
        }
        // The end is the position of the semicolon, which is not part of the statement, or of the
        // end token after the last one.
        st.end = i < tokens.size() ? tokens[i].pos : int(text.size());
        if (st.kind == QLatin1String("select")) {
            SelectParts parts;
            // A SELECT that does not parse stays in the outline with its sections, but without
            // tables and aliases.
            if (ParseSelect(text.mid(st.position, st.end - st.position), &parts, nullptr)) {
                for (const QString &t : parts.usedTables)
                    if (!st.tables.contains(t))
                        st.tables << t;
                st.aliases = parts.aliases;
            }
        }
        out << st;
    }
    return out;
}

bool HasTopLevelOr(const QString &expression) {
    SelectParts parts;
    // The condition is parsed as the WHERE of a query without tables. Text that does not parse,
    // including an empty condition, gives true, so a false answer means that the condition was
    // understood.
    if (!ParseSelect(QStringLiteral("SELECT 1 FROM DUAL WHERE ") + expression, &parts, nullptr))
        return true;
    // "a = 1 OR b = 2" and a top-level XOR or "||" give true. "(a = 1 OR b = 2) AND c" gives
    // false, because that OR lies within parentheses.
    return parts.whereOr;
}

} // namespace ui
