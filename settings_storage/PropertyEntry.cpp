/*
 * Splits one line of a property list into path, default, key name and option letters. ParseEntry
 * works from the right: it takes off the letters or a trailing comma, then splits the rest at its
 * first comma and at the quote-comma-quote that precedes a key name.
 */
#include "PropertyEntry.h"

void TqvProperty::ParseOptions(const QString &letters) {
    // Missing letters read as a null character and fall to the defaults below, except that without
    // an E the entry is disabled.
    auto letter = [&](int i) { return i < letters.size() ? letters[i].toUpper() : QChar(); };
    IsEnabled = letter(0) == u'E';
    switch (letter(1).unicode()) {
    case 'C':
        PropKind = pkCustom;
        break;
    case 'U':
        PropKind = pkUser;
        break;
    case 'V':
        PropKind = pkRemove;
        break;
    default:
        PropKind = pkPublished;
        break;
    }
    switch (letter(2).unicode()) {
    case 'R':
        PropMode = pmLoadOnly;
        break;
    case 'W':
        PropMode = pmSaveOnly;
        break;
    default:
        PropMode = pmLoadSave;
        break;
    }
    IsEncrypted = letter(3) == u'C';
}

void TqvProperty::ParseEntry(const QString &entry) {
    *this = TqvProperty();
    const qsizetype n = entry.size();
    const bool trailingComma = entry.endsWith(u',');
    QString head;
    // The position of the comma alone decides that letters follow; they are not checked here.
    if (!trailingComma && n >= 4 && entry[n - 4] == u',') {
        ParseOptions(entry.right(3));
        head = entry.left(n - 4);
    } else if (!trailingComma && n >= 5 && entry[n - 5] == u',') {
        ParseOptions(entry.right(4));
        head = entry.left(n - 5);
    } else if (trailingComma) {
        head = entry.left(n - 1);
    } else {
        PropPath = entry;
        return;
    }

    const qsizetype firstComma = head.indexOf(u',');
    qsizetype defaultEnd = head.size();
    if (firstComma >= 0) {
        // In Edit1.Text,"guest","User" the search finds the quote that closes guest; the run from
        // the next quote gives User, and defaultEnd stops the default just after guest's closing
        // quote.
        const qsizetype q = head.indexOf(QLatin1String("\",\""), firstComma + 1);
        if (q >= 0) {
            const QString run = head.mid(q + 2); // from the second quote on
            PropKeyName = head.endsWith(u'"') && run.size() >= 2 ? run.mid(1, run.size() - 2) : run;
            defaultEnd = q + 1;
        }
    }
    if (firstComma >= 0 && firstComma < defaultEnd) {
        QString value = head.mid(firstComma + 1, defaultEnd - firstComma - 1);
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        PropDefault = value;
        PropPath = head.left(firstComma);
    } else {
        PropPath = head;
    }
}
