#pragma once
// Pages of the application's Options dialog. When the dialog opens, the host hands each
// add-in module a PropertyPages collection (AddinModule::AddOptionsPage); the host then
// creates each page control (by ProgID, or the object given) and calls its PropertyPage
// operations.

#include "com/ComResult.h"
#include "com/Variant.h"

#include <QList>
#include <QObject>
#include <QString>

namespace addin {

class PropertyPage {
public:
    virtual ~PropertyPage();
    virtual HRESULT GetPageInfo(QString &helpFile, int &helpContext) = 0;
    // True when the page holds a change that Apply would store.
    virtual bool Dirty() const = 0;
    virtual HRESULT Apply() = 0;
};

class PropertyPages : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString progId;            // set when the page was given by ProgID
        QObject *object = nullptr; // set when the page was given as an object
        QString title;
    };
    explicit PropertyPages(QObject *parent = nullptr) : QObject(parent) {}

    // `page` is the ProgID of the page control (a text) or the control itself (an object).
    HRESULT Add(const Variant &page, const QString &title);
    int Count() const { return m_entries.size(); }
    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

} // namespace addin
