#pragma once
// The safe mail item: a mail item's RTF body and its export formats.

#include "outlook/MailItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace redemption {

class SafeMailItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *Item READ itemObject WRITE setItemObject)
    Q_PROPERTY(QString RTFBody READ rtfBody)
    Q_PROPERTY(QString Body READ body)
    Q_PROPERTY(QString HTMLBody READ htmlBody)

public:
    explicit SafeMailItem(QObject *parent = nullptr) : QObject(parent) {}

    // Save types: 0 text, 1 RTF, 2 template, 3 message file, 4 Word, 5 HTML, 6 vCard,
    // 1024 RFC 822 (the MIME text without private properties).
    Q_INVOKABLE void SaveAs(const QString &path, const QVariant &type = QVariant(int(outlook::olMSG)));

    QObject *itemObject() const;
    // Throws EOutlookError when the object is no mail item.
    void setItemObject(QObject *item);
    outlook::MailItem *item() const { return m_item; }
    void setItem(outlook::MailItem *item) { m_item = item; }

    QString rtfBody() const;
    QString body() const;
    QString htmlBody() const;
    void saveAs(const QString &path, int type);

private:
    outlook::MailItem *checkedItem() const;
    QPointer<outlook::MailItem> m_item;
};

} // namespace redemption
