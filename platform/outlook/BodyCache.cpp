#include "BodyCache.h"

#include "MailItem.h"

namespace outlook {

void BodyCache::used(MailItem *item, qint64 bytes) {
    auto at = m_where.find(item);
    if (at == m_where.end()) {
        m_order.push_back({item, bytes});
        m_where.insert(item, std::prev(m_order.end()));
    } else {
        m_bytes -= at.value()->bytes;
        at.value()->bytes = bytes;
        m_order.splice(m_order.end(), m_order, at.value());
    }
    m_bytes += bytes;
    while (m_bytes > kBudget && m_order.front().item != item) {
        const Held oldest = m_order.front();
        m_order.pop_front();
        m_where.remove(oldest.item);
        m_bytes -= oldest.bytes;
        // One that must keep its body now keeps it: it comes back when it is used again.
        if (oldest.item->bodyReleasable())
            oldest.item->releaseBody();
    }
}

void BodyCache::forget(const MailItem *item) {
    const auto at = m_where.find(item);
    if (at == m_where.end())
        return;
    m_bytes -= at.value()->bytes;
    m_order.erase(at.value());
    m_where.erase(at);
}

void BodyCache::clear() {
    m_order.clear();
    m_where.clear();
    m_bytes = 0;
}

} // namespace outlook
