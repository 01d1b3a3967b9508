/*
 * Passes body reads and exports on to the mail item it was given. The item is not owned: the
 * pointer turns null when the item is destroyed, and from then on these calls throw as they do
 * before an item is set.
 */
#include "SafeMailItem.h"

#include "outlook/MailItem.h"

namespace redemption {

using outlook::EOutlookError;

QObject *SafeMailItem::itemObject() const { return m_item; }

void SafeMailItem::setItemObject(QObject *item) {
    auto *m = qobject_cast<outlook::MailItem *>(item);
    // A null object is accepted and detaches the current item; only an object of another class is
    // refused.
    if (item && !m)
        throw EOutlookError(QStringLiteral("The safe mail item takes mail items only."));
    m_item = m;
}

outlook::MailItem *SafeMailItem::checkedItem() const {
    if (!m_item)
        throw EOutlookError(QStringLiteral("The safe mail item has no item."));
    return m_item;
}

QString SafeMailItem::rtfBody() const { return checkedItem()->rtfBody(); }
QString SafeMailItem::body() const { return checkedItem()->body(); }
QString SafeMailItem::htmlBody() const { return checkedItem()->htmlBody(); }

void SafeMailItem::saveAs(const QString &path, int type) { checkedItem()->saveAs(path, type); }

void SafeMailItem::SaveAs(const QString &path, const QVariant &type) { checkedItem()->SaveAs(path, type); }

} // namespace redemption
