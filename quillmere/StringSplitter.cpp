/*
 * Cuts BaseString into Pieces at each BreakString, or glues Pieces back into BaseString. Both
 * directions work on the object's public fields alone, so these must be set before the call.
 */
#include "StringSplitter.h"

namespace quillmere {

namespace {

// Lower-cases the ASCII letters only; every other character stays as it is.
QString asciiLower(const QString &s) {
    QString r = s;
    for (QChar &c : r) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return r;
}

} // namespace

TBrkApart::TBrkApart(QObject *owner) : QObject(owner) {}

// With "," as separator, "a,,b" matches at 1 and 2 and gives a, an empty piece and b; the empty
// one is kept only with AllowEmptyString.
void TBrkApart::Split() {
    Pieces.clear();
    const QString sep = CaseSensitive ? BreakString : asciiLower(BreakString);
    // Matches are sought in lowered copies but pieces are cut from BaseString; asciiLower keeps
    // the length, so positions fit both.
    const QString base = CaseSensitive ? BaseString : asciiLower(BaseString);
    qsizetype start = 0;
    for (;;) {
        // An empty separator counts as no match, since it would never move start forward.
        const qsizetype p = sep.isEmpty() ? -1 : base.indexOf(sep, start, Qt::CaseSensitive);
        const QString piece = p < 0 ? BaseString.mid(start) : BaseString.mid(start, p - start);
        if (!piece.isEmpty() || AllowEmptyString)
            Pieces.append(piece);
        if (p < 0)
            return;
        start = p + sep.size();
    }
}

void TBrkApart::Join() {
    if (Pieces.isEmpty()) {
        BaseString.clear();
        return;
    }
    QString result = Pieces.first();
    for (qsizetype i = 1; i < Pieces.size(); ++i) {
        const QString &piece = Pieces.at(i);
        if (piece.isEmpty() && !AllowEmptyString)
            continue;
        result += BreakString;
        result += piece;
    }
    BaseString = result;
}

} // namespace quillmere
