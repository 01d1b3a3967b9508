#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Splits a string at every occurrence of a separator and joins pieces back with it.

namespace quillmere {

class TBrkApart : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AllowEmptyString MEMBER AllowEmptyString)
    Q_PROPERTY(QString BreakString MEMBER BreakString)
    Q_PROPERTY(QString BaseString MEMBER BaseString)
    Q_PROPERTY(bool CaseSensitive MEMBER CaseSensitive)

public:
    explicit TBrkApart(QObject *owner = nullptr);

    bool AllowEmptyString = false;
    QString BreakString;
    QString BaseString;
    bool CaseSensitive = false;
    QStringList Pieces;

    // Replaces Pieces with the pieces of BaseString.
    void Split();
    // Replaces BaseString with Pieces joined by BreakString.
    void Join();
};

} // namespace quillmere
