/*
 * Splits SQL text into tokens in one pass from left to right, and uses those tokens to bring
 * expressions into a comparable form. Each branch of the scanner either moves its index forward or
 * reports a failure, which moves the index to the end so that the loop stops. Tokens hold their
 * source text with start and end offsets, so the original wording can be cut out again.
 * NormalizedSql rewrites the scanner's tokens, while QuoteSqlName needs just the reserved words, a
 * set built once at its first use.
 */
#include "ui/SqlTokens.h"
#include "ui/SqlParser.h"

#include <QRegularExpression>
#include <QStringList>

namespace ui {

namespace sql {

namespace {

// Anything from U+0080 on counts as part of a name, both halves of a surrogate pair included, so a
// name with characters outside the basic plane stays in one piece.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

} // namespace

// The order of the branches matters: comments come before the symbols that share their first
// characters, and literals such as x'1F' before plain names. `failure` has to point to an empty
// optional, since it is written on an error and read at the end to see whether there was one. The
// End token is added after a failure too, at the text's full length.
std::vector<Token> tokenize(const QString &s, std::optional<ParseFailure> *failure) {
    // The hexadecimal and binary forms come first because the decimal form would match just the 0
    // of 0x1F. A decimal may lack digits on one side of the point, as in 5. or .5, and an exponent
    // needs at least one digit.
    static const QRegularExpression number(
        QStringLiteral("0x[0-9a-f]+|0b[01]+|(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?"),
        QRegularExpression::CaseInsensitiveOption);
    // The first entry that matches wins, so a longer symbol has to stand before its own beginning:
    // with -> ahead of ->>, the text a->>b would yield -> and then >.
    static const QStringList symbols{QStringLiteral("->>"), QStringLiteral("<=>"), QStringLiteral(":="),
                                     QStringLiteral("->"),  QStringLiteral("<="),  QStringLiteral(">="),
                                     QStringLiteral("<>"),  QStringLiteral("!="),  QStringLiteral("||"),
                                     QStringLiteral("&&"),  QStringLiteral("<<"),  QStringLiteral(">>")};
    std::vector<Token> out;
    int i = 0;
    const int n = int(s.size());
    bool executable = false; // within a "/*!" comment, whose text is SQL
    const auto fail = [&](int pos, const QString &text) {
        *failure = ParseFailure{pos, text};
        i = n;
    };
    const auto push = [&](Tok kind, int start, int end) {
        out.push_back({kind, s.mid(start, end - start), start, end});
    };
    // The end of a quoted text starting at `start` (the quote), or -1.
    const auto quoted = [&](int start) {
        const QChar q = s[start];
        int j = start + 1;
        while (j < n) {
            // A backslash hides the next character, even a quote, except within backquotes, where
            // it is an ordinary character. Skipping two may step past the end of the text, which
            // then counts as unterminated.
            if (s[j] == QLatin1Char('\\') && q != QLatin1Char('`')) {
                j += 2;
                continue;
            }
            if (s[j] == q) {
                // A doubled quote stands for one quote inside the text: 'it''s' is a single token
                // of seven characters.
                if (j + 1 < n && s[j + 1] == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return -1;
    };
    while (i < n) {
        const QChar c = s[i];
        const QStringView rest = QStringView(s).mid(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('#') ||
                   (rest.startsWith(QLatin1String("--")) && (i + 2 >= n || s[i + 2].isSpace()))) {
            // Two dashes start a comment only before white space or at the end of the text, so
            // 5--2 keeps its two minus signs.
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
        } else if (executable && rest.startsWith(QLatin1String("*/"))) {
            executable = false;
            i += 2;
        } else if (rest.startsWith(QLatin1String("/*!")) || rest.startsWith(QLatin1String("/*M!"))) {
            i += rest.startsWith(QLatin1String("/*!")) ? 3 : 4;
            while (i < n && s[i].isDigit())
                ++i;
            // One "*/" ends executable comments within each other.
            executable = true;
        } else if (rest.startsWith(QLatin1String("/*"))) {
            const int end = int(s.indexOf(QLatin1String("*/"), i + 2));
            if (end < 0)
                fail(i, QStringLiteral("Unterminated comment"));
            else
                i = end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            const int end = quoted(i);
            if (end < 0) {
                fail(i, c == QLatin1Char('`') ? QStringLiteral("Unterminated quoted name")
                                              : QStringLiteral("Unterminated string"));
            } else {
                push(c == QLatin1Char('`') ? Tok::Quoted : Tok::String, i, end);
                i = end;
            }
        } else if (QStringLiteral("xXbBnN").contains(c) && i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
            // x'1F', b'101' and N'text'
            const int end = quoted(i + 1);
            if (end < 0) {
                fail(i, QStringLiteral("Unterminated string"));
                continue;
            }
            const QString digits = s.mid(i + 2, end - i - 3);
            const QChar kind = c.toLower();
            static const QRegularExpression hex(QStringLiteral("^([0-9a-fA-F]{2})*$")),
                bits(QStringLiteral("^[01]*$"));
            // Hexadecimal digits have to come in pairs: x'1F' and x'' pass, x'1' fails. The text
            // of N'..' is not checked.
            if ((kind == QLatin1Char('x') && !hex.match(digits).hasMatch()) ||
                (kind == QLatin1Char('b') && !bits.match(digits).hasMatch())) {
                fail(i, kind == QLatin1Char('x') ? QStringLiteral("Invalid hexadecimal literal")
                                                 : QStringLiteral("Invalid bit literal"));
                continue;
            }
            push(Tok::String, i, end);
            i = end;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit() &&
                                   (out.empty() || out.back().end < i ||
                                    (out.back().kind != Tok::Word && out.back().kind != Tok::Quoted)))) {
            // A point directly after a name is a separator and not the start of a decimal: t.5
            // gives the symbol between t and 5, while t .5 ends in the number .5.
            const QRegularExpressionMatch m = number.match(s, i, QRegularExpression::NormalMatch,
                                                           QRegularExpression::AnchorAtOffsetMatchOption);
            int end = i + int(m.capturedLength());
            // Digits followed by more word characters are a name, so 1abc becomes one Word. After
            // a decimal point this does not hold: 1.5abc gives the number 1.5 and then the name
            // abc.
            if (end < n && isWordChar(s[end]) && !m.captured().contains(QLatin1Char('.'))) {
                // A name that starts with digits (1abc, 0xZZ).
                while (end < n && isWordChar(s[end]))
                    ++end;
                push(Tok::Word, i, end);
            } else {
                push(Tok::Number, i, end);
            }
            i = end;
        } else if (c == QLatin1Char('@')) {
            int j = i + 1;
            if (j < n && s[j] == QLatin1Char('@')) {
                ++j;
                while (j < n && (isWordChar(s[j]) || s[j] == QLatin1Char('.')))
                    ++j;
            } else if (j < n &&
                       (s[j] == QLatin1Char('\'') || s[j] == QLatin1Char('"') || s[j] == QLatin1Char('`'))) {
                j = quoted(j);
                if (j < 0) {
                    fail(i, QStringLiteral("Unterminated string"));
                    continue;
                }
            } else {
                while (j < n && (isWordChar(s[j]) || s[j] == QLatin1Char('.')))
                    ++j;
            }
            push(Tok::Var, i, j);
            i = j;
        } else if (isWordChar(c)) {
            int j = i + 1;
            while (j < n && isWordChar(s[j]))
                ++j;
            push(Tok::Word, i, j);
            i = j;
        } else if (c == QLatin1Char('?')) {
            push(Tok::Param, i, i + 1);
            ++i;
        } else {
            int length = 0;
            for (const QString &sym : symbols)
                if (rest.startsWith(sym)) {
                    length = int(sym.size());
                    break;
                }
            if (length == 0 && QStringLiteral("=<>+-*/%(),.;!~^&|{}:").contains(c))
                length = 1;
            if (length == 0) {
                fail(i, QStringLiteral("Unexpected character \"%1\"").arg(c));
                continue;
            }
            push(Tok::Symbol, i, i + length);
            i += length;
        }
    }
    // An executable comment left open is noticed at the very end, as its body was read token by
    // token. The tokens found in it stay in the result, and an earlier failure is not overwritten.
    if (!*failure && executable)
        *failure = ParseFailure{n, QStringLiteral("Unterminated comment")};
    out.push_back({Tok::End, QString(), n, n});
    return out;
}

QSet<QString> wordSet(const char *words) {
    QSet<QString> set;
    for (const QString &w : QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(w);
    return set;
}

// The words are lower case and the lookup is case sensitive, so a name has to be lowered first, as
// QuoteSqlName does.
const QSet<QString> &reservedWords() {
    static const QSet<QString> words = wordSet(
        "accessible add all alter analyze and as asc asensitive before between bigint binary blob both by "
        "call cascade case change char character check collate column condition constraint continue "
        "convert create cross current_date current_role current_time current_timestamp current_user "
        "cursor databases day_hour day_microsecond day_minute day_second dec decimal declare "
        "default delayed delete delete_domain_id desc describe deterministic distinct distinctrow div "
        "do_domain_ids double drop dual each else elseif enclosed escaped except exists exit explain "
        "false fetch float float4 float8 for force foreign from fulltext grant group having "
        "high_priority hour_microsecond hour_minute hour_second if ignore ignore_domain_ids "
        "in index infile inner inout insensitive insert int int1 int2 int3 int4 int8 "
        "integer intersect interval into is iterate join key keys kill leading leave left like limit "
        "linear lines load localtime localtimestamp lock long longblob longtext loop low_priority "
        "master_demote_to_replica "
        "master_demote_to_slave master_ssl_verify_server_cert match maxvalue mediumblob mediumint "
        "mediumtext middleint minute_microsecond minute_second mod modifies natural not "
        "no_write_to_binlog null numeric offset on optimize optionally or order out outer outfile "
        "over page_checksum parse_vcol_expr partition portion position precision primary procedure purge "
        "range "
        "read reads read_write real recursive ref_system_id references regexp release rename repeat "
        "replace require resignal restrict return returning revoke right rlike rows row_number schemas "
        "second_microsecond select sensitive separator set show signal smallint spatial specific "
        "sql sqlexception sqlstate sqlwarning sql_big_result sql_calc_found_rows sql_small_result ssl "
        "starting stats_auto_recalc stats_persistent stats_sample_pages straight_join table terminated "
        "then tinyblob tinyint tinytext to trailing trigger true undo union unique unlock unsigned update "
        "usage use using utc_date utc_time utc_timestamp values varbinary varchar varcharacter varying "
        "when where while with write xor year_month zerofill");
    return words;
}

} // namespace sql

using namespace sql;

// Each token is brought into one form and joined by a single blank, so `Id`=5 and ID  = 5 both
// give id = 5. Strings keep their case, because their content matters to a comparison. A quoted
// name with a point in it stays one word: `a.b` gives a.b, but without the quotes it gives a . b.
QString NormalizedSql(const QString &text) {
    std::optional<ParseFailure> failure;
    const std::vector<Token> tokens = tokenize(text, &failure);
    QStringList parts;
    for (const Token &t : tokens) {
        if (t.kind == Tok::End)
            break;
        if (t.kind == Tok::Quoted)
            parts << t.text.mid(1, t.text.size() - 2)
                         .replace(QStringLiteral("``"), QStringLiteral("`"))
                         .toLower();
        else if (t.kind == Tok::String)
            parts << t.text;
        else
            parts << t.text.toLower();
    }
    // After a lexical error the tokens cover just the beginning, and two different texts could
    // look equal, so the whole text is used instead, its strings lowered as well.
    if (failure)
        return text.simplified().toLower();
    return parts.join(QLatin1Char(' '));
}

// Names such as 1abc, order or an empty one are quoted. Backquotes within the name are doubled, so
// a`b becomes `a``b`, which the scanner reads back as one Quoted token.
QString QuoteSqlName(const QString &name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (plain.match(name).hasMatch() && !reservedWords().contains(name.toLower()))
        return name;
    return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QStringLiteral("``")) +
           QLatin1Char('`');
}

} // namespace ui
