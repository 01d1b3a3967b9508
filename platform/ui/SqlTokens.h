#pragma once
// The tokens of MySQL SQL text (names, quoted names, numbers, strings and the literal forms
// x'..', b'..' and N'..', symbols, parameters and variables; comments skipped, the text of
// "/*!" comments read as SQL) and MariaDB's reserved words.

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace ui::sql {

enum class Tok { End, Word, Quoted, Number, String, Symbol, Param, Var };

struct Token {
    Tok kind;
    QString text;
    int pos;
    int end;
};

struct ParseFailure {
    int pos;
    QString text;
};

// The tokens of a text, ending with an End token; a lexical error ends the list and is
// returned beside it.
std::vector<Token> tokenize(const QString &s, std::optional<ParseFailure> *failure);

// A set of the words of a blank-separated list.
QSet<QString> wordSet(const char *words);
// MariaDB's reserved words (lower case): names only when quoted.
const QSet<QString> &reservedWords();

} // namespace ui::sql
