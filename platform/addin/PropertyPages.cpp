/*
 * Turns a page given as text or object into an entry with either a ProgID or an object; other
 * types, empty text and null objects get E_INVALIDARG and add nothing.
 */
#include "addin/PropertyPages.h"

namespace addin {

PropertyPage::~PropertyPage() = default;

HRESULT PropertyPages::Add(const Variant &page, const QString &title) {
    const Variant &v = page.deref();
    Entry e;
    e.title = title;
    switch (v.vt()) {
    case VT_BSTR:
        e.progId = v.asWide();
        break;
    case VT_STRING:
        e.progId = QString::fromUtf8(v.asAnsi());
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        e.object = v.asObject();
        break;
    default:
        return E_INVALIDARG;
    }
    if (e.progId.isEmpty() && !e.object)
        return E_INVALIDARG;
    m_entries.append(e);
    return S_OK;
}

} // namespace addin
