#pragma once
// Internal: the bodies that the mail items of one application hold, read from their files,
// in the order they were last used. When they hold more than a budget, the oldest let go of
// body, text and HTML (read again when asked for): a run over thousands of mails keeps a few.
// A mail whose body is changed and not stored, or that an inspector shows, keeps its own.

#include <QHash>
#include <QtGlobal>

#include <list>

namespace outlook {

class MailItem;

class BodyCache {
public:
    static constexpr qint64 kBudget = 1024 * 1024;

    BodyCache() = default;
    ~BodyCache() { clear(); }
    BodyCache(const BodyCache &) = delete;
    BodyCache &operator=(const BodyCache &) = delete;

    // The item's body was used now and holds about `bytes`; older bodies go while the held
    // ones pass the budget (never the item's own).
    void used(MailItem *item, qint64 bytes);
    // The item no longer holds its body (or goes).
    void forget(const MailItem *item);
    void clear();
    qint64 heldBytes() const { return m_bytes; }

private:
    struct Held {
        MailItem *item;
        qint64 bytes;
    };
    std::list<Held> m_order; // oldest first
    QHash<const MailItem *, std::list<Held>::iterator> m_where;
    qint64 m_bytes = 0;
};

} // namespace outlook
