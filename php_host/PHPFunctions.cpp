/*
 * Keeps library functions and their parameters under unique names, and converts the runtime values
 * bound to parameters into Variants. Both collections work alike: Add appends an item and then
 * gives it the first free numbered name, while a rename asks the collection's NameTaken and throws
 * on a duplicate. Assign on a collection empties it and rebuilds it through Add, so copied names
 * pass the same check.
 */
#include "PHPFunctions.h"

#include <stdexcept>

#include "RuntimeApi.h"

namespace {

// Folds ASCII letters only, so "PARAM1" equals "param1" while an accented capital differs from its
// small form.
bool equalIgnoringAsciiCase(const QString &a, const QString &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = QChar::fromLatin1(static_cast<char>(std::tolower(x.unicode())));
        if (y.unicode() < 128)
            y = QChar::fromLatin1(static_cast<char>(std::tolower(y.unicode())));
        if (x != y)
            return false;
    }
    return true;
}

// Case-insensitive in the user's locale, as names are compared.
bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString lowerAsciiLetters(const QString &s) {
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

} // namespace

// With "Param1" and "param3" present, the result for "Param" is "Param2". The loop ends because
// each item can block at most one number.
template <typename Item> QString TNamedItems<Item>::freeName(const char *prefix, const Item *self) const {
    for (int n = 1;; ++n) {
        const QString candidate = QString::fromLatin1(prefix) + QString::number(n);
        bool taken = false;
        for (const auto &item : m_items) {
            if (item.get() != self && equalIgnoringAsciiCase(item->m_name, candidate)) {
                taken = true;
                break;
            }
        }
        if (!taken)
            return candidate;
    }
}

// ---- values held by parameters ------------------------------------------------------------

Variant TZendVariable::AsVariant() const {
    return ValuePtr ? ZvalToVariant(static_cast<const zval *>(ValuePtr)) : Variant::null();
}

// An unbound parameter reads as a null Variant. Unlike AsVariant, this also hands m_text to the
// conversion.
Variant TFunctionParam::GetValue() const {
    return ZendVar.ValuePtr ? ZvalToVariant(static_cast<const zval *>(ZendVar.ValuePtr), m_text)
                            : Variant::null();
}

// The pointer test comes first, so zbIsNullValue never receives a null pointer.
bool TZendVariable::IsNull() const { return !ValuePtr || zbIsNullValue(static_cast<const zval *>(ValuePtr)); }

bool IsParamTypeCompatible(TParamType declared, const void *value) {
    return zbTypeAccepts(declared, static_cast<const zval *>(value));
}

// ---- parameters -------------------------------------------------------------------------

void TFunctionParam::SetName(const QString &name) {
    // A change of case alone is ignored: renaming "Param1" to "PARAM1" keeps the old spelling.
    if (sameName(name, m_name))
        return;
    // A parameter outside a collection skips the uniqueness check. On a duplicate the old name
    // stays.
    if (m_collection && m_collection->NameTaken(name, this))
        throw std::runtime_error("Duplicate parameter name");
    m_name = name;
}

// Copying from another parameter of the same collection throws, because the source still holds the
// name.
void TFunctionParam::Assign(const TFunctionParam &source) {
    ParamType = source.ParamType;
    SetName(source.m_name);
}

bool TFunctionParams::NameTaken(const QString &name, const TFunctionParam *except) const {
    for (const auto &p : m_items)
        if (p.get() != except && sameName(p->m_name, name))
            return true;
    return false;
}

TFunctionParam *TFunctionParams::Add() {
    m_items.push_back(std::make_unique<TFunctionParam>(this));
    TFunctionParam *p = m_items.back().get();
    // The new item is already in the list, so it is passed along to be left out of the search.
    p->SetName(freeName("Param", p));
    return p;
}

void TFunctionParams::Assign(const TFunctionParams &source) {
    // Clearing the list would destroy the source if both were the same collection.
    if (&source == this)
        return;
    m_items.clear();
    for (const auto &p : source)
        Add()->Assign(*p);
}

// ---- functions --------------------------------------------------------------------------

void TPHPFunction::SetFunctionName(const QString &name) {
    if (sameName(name, m_name))
        return;
    if (m_collection && m_collection->NameTaken(name, this))
        throw std::runtime_error("Duplicate function name");
    // Names are stored with ASCII capitals lowered, so "GetUser" becomes "getuser"; other letters
    // keep their case.
    m_name = lowerAsciiLetters(name);
}

QString TPHPFunction::DisplayName() const {
    return m_name.isEmpty() ? QStringLiteral("TPHPFunction") : m_name;
}

void TPHPFunction::Assign(const TPHPFunction &source) {
    Tag = source.Tag;
    Parameters.Assign(source.Parameters);
    Description = source.Description;
    SetFunctionName(source.m_name);
}

// The excepted function is skipped so that its own current name never counts as a duplicate.
bool TPHPFunctions::NameTaken(const QString &name, const TPHPFunction *except) const {
    for (const auto &f : m_items)
        if (f.get() != except && sameName(f->m_name, name))
            return true;
    return false;
}

TPHPFunction *TPHPFunctions::Add() {
    m_items.push_back(std::make_unique<TPHPFunction>(this, m_owner));
    // The pointer stays valid when the vector grows, since the vector moves only the owning
    // pointers.
    TPHPFunction *f = m_items.back().get();
    f->SetFunctionName(freeName("phpfunction", f));
    return f;
}

void TPHPFunctions::Assign(const TPHPFunctions &source) {
    if (&source == this)
        return;
    m_items.clear();
    // Each copy briefly carries a generated name until Assign replaces it with the source's.
    for (const auto &f : source)
        Add()->Assign(*f);
}
