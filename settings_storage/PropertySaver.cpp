/*
 * Saves properties of the owner's objects to a settings store and loads them back, driven by a
 * list of text entries. Each entry is parsed into m_entry, its path is resolved to an object and a
 * property name, and the value passes through m_scratch, the record that the m_value cursor stays
 * bound to. Because entries share that record, it must be reset or overwritten before the next one
 * is handled. Loading and saving can be called directly or run from hooks on the owning form: an
 * event filter for window events and the destroyed signal for its end. Form placement is kept as
 * one extra text key.
 */
#include "PropertySaver.h"

#include "Encryptor.h"
#include "StorageError.h"
#include "StorageNames.h"

#include "com/OleDate.h"

#include <QApplication>
#include <QMetaProperty>
#include <QWidget>

namespace {

// Returns the index of the first property whose name matches without regard to case, inherited
// ones included, or -1.
int findProperty(const QMetaObject *mo, const QString &name) {
    for (int i = 0; i < mo->propertyCount(); ++i) {
        if (name.compare(QLatin1String(mo->property(i).name()), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A component owned (directly or through its containers) by `owner`.
QObject *findOwned(QObject *owner, const QString &name) {
    // Unnamed objects have an empty objectName and would match an empty name, so that search is
    // refused.
    if (name.isEmpty())
        return nullptr;
    // findChildren searches recursively by default, so components nested in containers are found
    // too; the first match wins.
    const auto all = owner->findChildren<QObject *>();
    for (QObject *c : all) {
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

bool isObjectProperty(const QMetaProperty &p) {
    return (p.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

// Walks the object properties and owned components named by all but the last part; a
// collection keeps the remaining parts as the property name of its items.
bool resolveFrom(QObject *start, const QString &path, QObject *&target, QString &propName) {
    const QStringList parts = path.split(u'.');
    QObject *cur = start;
    int i = 0;
    for (; i < parts.size() - 1; ++i) {
        // With Grid.Columns.Title.Caption the walk stops once it reaches the Columns collection,
        // and Title.Caption is left as the name to resolve in each item.
        if (qobject_cast<TCollection *>(cur))
            break;
        const int pi = findProperty(cur->metaObject(), parts[i]);
        // An object property is preferred to an owned component of the same name. If it holds
        // null, the whole path fails.
        if (pi >= 0 && isObjectProperty(cur->metaObject()->property(pi)))
            cur = cur->metaObject()->property(pi).read(cur).value<QObject *>();
        else
            cur = findOwned(cur, parts[i]);
        if (!cur)
            return false;
    }
    target = cur;
    propName = parts.mid(i).join(u'.');
    return true;
}

// Lists the names of the set bits in brackets: with A=1 and C=4, the value 5 gives "[A,C]" and 0
// gives "[]". Bits without a key of their own are left out.
QString setToText(const QMetaEnum &e, int value) {
    QStringList names;
    for (int bit = 0; bit < 32; ++bit) {
        const int flag = int(1u << bit);
        if (!(value & flag))
            continue;
        if (const char *key = e.valueToKey(flag))
            names << QLatin1String(key);
    }
    return u'[' + names.join(u',') + u']';
}

int textToSet(const QMetaEnum &e, QString text) {
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    int value = 0;
    if (text.isEmpty())
        return value;
    for (const QString &name : text.split(u',')) {
        for (int k = 0; k < e.keyCount(); ++k) {
            const int v = e.value(k);
            // Accepts keys that stand for a single bit: 4 & 3 is 0, but 6 & 5 is 4, so a combined
            // key is passed over. Unknown names add nothing.
            if (v != 0 && (v & (v - 1)) == 0 &&
                name.compare(QLatin1String(e.key(k)), Qt::CaseInsensitive) == 0)
                value |= v;
        }
    }
    return value;
}

// ok tells an unknown name apart from a key whose value really is 0.
int enumValue(const QMetaEnum &e, const QString &name, bool &ok) {
    for (int k = 0; k < e.keyCount(); ++k) {
        if (name.compare(QLatin1String(e.key(k)), Qt::CaseInsensitive) == 0) {
            ok = true;
            return e.value(k);
        }
    }
    ok = false;
    return 0;
}

// Wraps the content of a QVariant property for SetVariant; toQVariant is the way back on loading.
Variant toVariant(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return Variant::fromBool(v.toBool());
    case QMetaType::Int:
        return Variant::fromInt32(v.toInt());
    case QMetaType::UInt:
        return Variant::fromUInt32(v.toUInt());
    case QMetaType::LongLong:
        return Variant::fromInt64(v.toLongLong());
    case QMetaType::ULongLong:
        return Variant::fromUInt64(v.toULongLong());
    case QMetaType::Float:
        return Variant::fromFloat(v.toFloat());
    case QMetaType::Double:
        return Variant::fromDouble(v.toDouble());
    case QMetaType::QByteArray:
        return Variant::fromAnsi(v.toByteArray());
    case QMetaType::QDateTime:
        return Variant::fromDate(OleDate::fromDateTime(v.toDateTime()));
    default:
        // Other types go in as text where Qt can convert them, else as an empty variant.
        return v.canConvert<QString>() ? Variant::fromWide(v.toString()) : Variant();
    }
}

QVariant toQVariant(const Variant &v) {
    switch (v.vt()) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
        return int(v.asInt64());
    case VT_UI4:
        return uint(v.asInt64());
    case VT_I8:
        return qlonglong(v.asInt64());
    case VT_UI8:
        return qulonglong(v.asInt64());
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
        return v.asDouble();
    case VT_CY:
        // Currency is held in ten-thousandths, so 12500 becomes 1.25.
        return double(v.asCurrency()) / 10000.0;
    case VT_DATE:
        return OleDate::toDateTime(v.asDouble());
    case VT_BSTR:
        return v.asWide();
    case VT_STRING:
        return QString::fromUtf8(v.asAnsi());
    case VT_BOOL:
        return v.asBool();
    default:
        return {};
    }
}

QObject *topmost(QObject *o) {
    while (o->parent())
        o = o->parent();
    return o;
}

// The search begins at the parent, so an object does not count as its own descendant, and a null
// object gives false.
bool isDescendant(const QObject *o, const QObject *ancestor) {
    for (const QObject *p = o ? o->parent() : nullptr; p; p = p->parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

} // namespace

TqvPropSaver::TqvPropSaver(QObject *owner) : TqvStorageClient(owner) {
    // From here on, what m_value sets lands in m_scratch, and what is copied into m_scratch can be
    // read through m_value.
    m_value.SetKey(&m_scratch);
    // Climbs from the owner to the nearest window, which becomes the form. If the chain ends in an
    // object that is not a widget, that object takes the role with m_ownerIsForm left false, which
    // limits the hook modes and turns placement off.
    for (QObject *o = owner; o; o = o->parent()) {
        if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()) {
            m_ownerForm = o;
            m_ownerIsForm = true;
            break;
        }
        if (!o->parent() && !o->isWidgetType())
            m_ownerForm = o; // a data module
    }
}

TqvPropSaver::~TqvPropSaver() {
    Destroying();
    // Going back to the manual modes makes updateHooks remove the event filter and the destroyed
    // connection from the form.
    SetWhenLoad(wlManual);
    SetWhenSave(wsManual);
    m_value.ClearValue();
}

void TqvPropSaver::Loaded() {
    TqvStorageClient::Loaded();
    // Passes the section through its own setter again so that m_keyPathPrefix is rebuilt from it.
    SetRootSection(m_rootSection);
}

// Keeps m_keyPathPrefix starting and ending with a separator: "App" gives "\App\" and no section
// gives "\". addEncryptKey depends on this when it appends a name and when it cuts off the first
// character.
void TqvPropSaver::SetRootSection(const QString &section) {
    m_rootSection = section;
    if (section.isEmpty()) {
        m_keyPathPrefix = QStringLiteral("\\");
        return;
    }
    m_keyPathPrefix = section;
    if (!IsPathSeparator(m_keyPathPrefix.front()))
        m_keyPathPrefix.prepend(u'\\');
    if (!IsPathSeparator(m_keyPathPrefix.back()))
        m_keyPathPrefix.append(u'\\');
}

// Switching poStoreFormPlacement on selects position, size and state together, and switching it
// off clears them. If the flag does not change, a partial choice made through
// SetFormPlacementOptions is kept.
void TqvPropSaver::SetOptions(TqvPropSaverOptions value) {
    const bool was = m_options.testFlag(poStoreFormPlacement);
    m_options = value;
    const bool now = value.testFlag(poStoreFormPlacement);
    if (now && !was)
        m_placementOptions = {pfpPlacement, pfpSize, pfpState};
    else if (!now && was)
        m_placementOptions = {};
}

void TqvPropSaver::SetFormPlacementOptions(TqvPropSaverFormPlacements value) {
    m_placementOptions = value;
    // The flag is changed directly, because going through SetOptions could replace a partial
    // choice with the full set.
    m_options.setFlag(poStoreFormPlacement, value != TqvPropSaverFormPlacements());
}

bool TqvPropSaver::ResolvePropertyPath(const QString &path, QObject *&target, QString &propName) const {
    QObject *owner = parent();
    if (!owner)
        return false;
    // A name without a dot, such as Edit1, can mean a whole component when the owner has no
    // property of that name. The empty propName then tells callers to stream the component instead
    // of one property.
    if (!path.contains(u'.') && findProperty(owner->metaObject(), path) < 0) {
        if (QObject *component = findOwned(owner, path)) {
            target = component;
            propName.clear();
            return true;
        }
    }
    return resolveFrom(owner, path, target, propName);
}

// ---- one value ----

bool TqvPropSaver::storePropertyValue(QObject *target, const QString &propName) {
    // Puts the property's value in m_value in the key type that suits it. A false result means
    // there is nothing to store, and SaveProperties then deletes the key.
    const int pi = findProperty(target->metaObject(), propName);
    if (pi < 0)
        return false;
    const QMetaProperty p = target->metaObject()->property(pi);
    const QVariant v = p.read(target);
    // Flag types also answer true to isEnumType, so they must be tested first or a combination of
    // bits would be looked up as one key.
    if (p.isFlagType()) {
        m_value.SetString(setToText(p.enumerator(), v.toInt()));
        return true;
    }
    if (p.isEnumType()) {
        const char *key = p.enumerator().valueToKey(v.toInt());
        m_value.SetString(key ? QString::fromLatin1(key) : QString::number(v.toInt()));
        return true;
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        m_value.SetString(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        m_value.SetInteger(v.toInt());
        return true;
    case QMetaType::QChar:
        // A character is stored as its UTF-16 code, so A becomes 65.
        m_value.SetInteger(v.value<QChar>().unicode());
        return true;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        m_value.SetInt64(v.toLongLong());
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        m_value.SetFloat(v.toDouble());
        return true;
    case QMetaType::QString:
        m_value.SetString(v.toString());
        return true;
    case QMetaType::QByteArray:
        m_value.SetString8(v.toByteArray());
        return true;
    case QMetaType::QStringList:
        // The list becomes one text with a line feed between items; restorePropertyValue splits it
        // at the same character.
        m_value.SetString(v.toStringList().join(u'\n'));
        return true;
    case QMetaType::QVariant:
        m_value.SetVariant(toVariant(v));
        return true;
    default:
        break;
    }
    if (!isObjectProperty(p))
        return false; // a type with no key form
    QObject *object = v.value<QObject *>();
    if (!object) {
        m_value.SetString(QString());
    } else if (!object->objectName().isEmpty()) {
        // A component: by name within the saver's owner, else as owner.name.
        QObject *home = topmost(object);
        // The dotted form lets restorePropertyValue find a component in another window, as in
        // MainForm.Edit1. An object with no parent is its own home and is stored by its bare name.
        if (isDescendant(object, parent()) || home == object)
            m_value.SetString(object->objectName());
        else
            m_value.SetString(home->objectName() + u'.' + object->objectName());
    } else {
        // An object without a name cannot be looked up later, so its own properties are stored.
        // The resulting kvBinary type tells the loading side which form was used.
        m_value.SetPersistent(object);
    }
    return true;
}

// Reads m_value in the form the property's type needs and writes it to the target. An unknown
// property is skipped, while a value that cannot be converted raises an error that passes to the
// caller.
void TqvPropSaver::restorePropertyValue(QObject *target, const QString &propName) {
    const int pi = findProperty(target->metaObject(), propName);
    if (pi < 0)
        return;
    const QMetaProperty p = target->metaObject()->property(pi);
    if (p.isFlagType()) {
        // An integer key is taken as the raw bit mask; other types are read as a list of names.
        if (m_scratch.ValueType == kvInteger) {
            p.write(target, m_value.AsInteger());
        } else {
            const QString text = m_value.AsString();
            // Blank text leaves the flags alone, whereas "[]" is not blank and clears them.
            if (!text.isEmpty())
                p.write(target, textToSet(p.enumerator(), text));
        }
        return;
    }
    if (p.isEnumType()) {
        bool ok;
        const int v = enumValue(p.enumerator(), m_value.AsString(), ok);
        // A name the enumeration does not know leaves the property unchanged.
        if (ok)
            p.write(target, v);
        return;
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool: {
        // A text key and a kvBoolean key both read as True or False here. Any other text leaves
        // the property unchanged.
        const QString text = m_value.AsString();
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            p.write(target, true);
        else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            p.write(target, false);
        return;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar: {
        // The value arrives as a 32-bit integer and is converted to the property's exact type, so
        // 65 turns back into the character A.
        QVariant v(m_value.AsInteger());
        v.convert(p.metaType());
        p.write(target, v);
        return;
    }
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        p.write(target, qlonglong(m_value.AsInt64()));
        return;
    case QMetaType::Float:
    case QMetaType::Double:
        p.write(target, m_value.AsFloat());
        return;
    case QMetaType::QString:
        p.write(target, m_value.AsString());
        return;
    case QMetaType::QByteArray:
        p.write(target, m_value.AsString().toUtf8());
        return;
    case QMetaType::QStringList: {
        QStringList lines = m_value.AsString().split(u'\n');
        for (QString &line : lines) {
            // Drops the carriage return, so text with CRLF line ends gives clean items too.
            if (line.endsWith(u'\r'))
                line.chop(1);
        }
        p.write(target, lines);
        return;
    }
    case QMetaType::QVariant:
        p.write(target, toQVariant(m_value.AsVariant()));
        return;
    default:
        break;
    }
    if (!isObjectProperty(p))
        return;
    // Binary data holds the properties of a nested object. They are read into the object already
    // there; none is created if the property is null.
    if (m_scratch.ValueType == kvBinary) {
        if (QObject *object = p.read(target).value<QObject *>())
            m_value.GetPersistent(object);
        return;
    }
    const QString text = m_value.AsString();
    QObject *found = nullptr;
    // Text without a dot names a component of the saver's owner. With a dot, the part before it
    // names a top-level window and the rest a component inside it.
    const qsizetype point = text.indexOf(u'.');
    if (point < 0) {
        found = parent() ? findOwned(parent(), text) : nullptr;
    } else if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QString home = text.left(point);
        for (QWidget *w : app->topLevelWidgets()) {
            if (w->objectName() == home) {
                found = findOwned(w, text.mid(point + 1));
                break;
            }
        }
    }
    const QMetaObject *wanted = p.metaType().metaObject();
    // Writes the pointer only if the object found is of the property's class, since a component of
    // another class may have the same name. The variant is built from the address of the pointer
    // and carries the property's own pointer type.
    if (found && (!wanted || found->metaObject()->inherits(wanted)))
        p.write(target, QVariant(p.metaType(), &found));
}

// ---- collections ----

void TqvPropSaver::storeCollection(TCollection *collection, const QString &propName) {
    // Collects one property of all items in a single text key. Values 10, 20 and 30 build up
    // 10,20,30, with a comma at the end; that last comma becomes the closing quote and another
    // quote goes in front.
    QString text;
    for (int i = 0; i < collection->Count(); ++i) {
        m_value.ClearValue();
        m_scratch.ValueType = kvEmpty;
        QObject *target;
        QString name;
        if (resolveFrom(collection->Item(i), propName, target, name) && storePropertyValue(target, name))
            text += m_value.AsString();
        // The comma is added even if the item gave no value, so that fields keep the same
        // positions as items.
        text += u',';
    }
    if (!text.isEmpty()) {
        text.back() = u'"';
        text.prepend(u'"');
    }
    m_value.SetString(text);
}

void TqvPropSaver::restoreCollection(TCollection *collection, const QString &propName) {
    // The text must be taken out first, because the loop below puts each field into m_value and so
    // overwrites it.
    QString text = m_value.AsString();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    const QStringList fields = text.isEmpty() ? QStringList() : text.split(u',');
    // With this option items are neither added nor deleted: surplus fields are dropped and surplus
    // items keep their values.
    const bool keepCount = m_options.testFlag(poNotRestoreCollectionItemsCount);
    collection->BeginUpdate();
    try {
        for (int i = 0; i < fields.size(); ++i) {
            QObject *item = collection->Item(i);
            // Null is taken to mean that the collection has fewer items than the text has fields.
            if (!item) {
                if (keepCount)
                    break;
                item = collection->Add();
            }
            QObject *target;
            QString name;
            if (!resolveFrom(item, propName, target, name))
                continue;
            // Each field goes in as text, so restorePropertyValue converts it just like a text
            // key.
            m_value.SetString(fields[i]);
            restorePropertyValue(target, name);
        }
        if (!keepCount) {
            // Deletes from the end, so the items just restored keep their indexes.
            while (collection->Count() > fields.size())
                collection->Delete(collection->Count() - 1);
        }
    } catch (...) {
        // The update block must be closed on an error as well, or BeginUpdate would be left
        // without its partner.
        collection->EndUpdate();
        throw;
    }
    collection->EndUpdate();
}

// ---- entries ----

bool TqvPropSaver::storeProperty(const TqvProperty &entry) {
    // Fills m_value for one published entry. The resolved target decides the form: a collection
    // gives one text of fields, an empty name a component stream, anything else a single property
    // value.
    QObject *target;
    QString name;
    if (!ResolvePropertyPath(entry.PropPath, target, name))
        return false;
    if (OnGetProperty) {
        Variant v = m_value.AsVariant();
        bool allow = true;
        OnGetProperty(this, target, name, v, allow);
        m_value.SetVariant(v);
        // A handler that clears allow supplies the value itself, and true is returned so that it
        // gets stored. If allow stays set, the property's value is written over the handler's
        // below.
        if (!allow)
            return true;
    }
    if (auto *collection = qobject_cast<TCollection *>(target)) {
        storeCollection(collection, name);
        return true;
    }
    if (name.isEmpty()) {
        m_value.SetComponent(target);
        return true;
    }
    return storePropertyValue(target, name);
}

// The mirror of storeProperty: sends the value in m_value to a collection, a whole component or a
// single property.
void TqvPropSaver::restoreProperty(const TqvProperty &entry) {
    QObject *target;
    QString name;
    if (!ResolvePropertyPath(entry.PropPath, target, name))
        return;
    if (OnSetProperty) {
        Variant v = m_value.AsVariant();
        bool allow = true;
        // The handler gets a copy of the value. Changes to v are not carried over to m_value;
        // clearing allow stops the normal restore, so that the handler can apply a value itself.
        OnSetProperty(this, target, name, v, allow);
        if (!allow)
            return;
    }
    if (auto *collection = qobject_cast<TCollection *>(target)) {
        restoreCollection(collection, name);
        return;
    }
    if (name.isEmpty()) {
        m_value.GetComponent(target);
        return;
    }
    restorePropertyValue(target, name);
}

// Adds the key's full path to the encryptor's list if it is not there yet. Entries are compared
// without regard to case, with and without the leading separator, so "App\Pass" already covers
// "\App\Pass".
void TqvPropSaver::addEncryptKey(const QString &name) {
    TqvEncryptor *encryptor = Storage() ? Storage()->Encryptor() : nullptr;
    if (!encryptor)
        return;
    const QString full = m_keyPathPrefix + name;
    const QString bare = full.mid(1);
    for (const QString &line : encryptor->EncryptKeys) {
        if (line.compare(full, Qt::CaseInsensitive) == 0 || line.compare(bare, Qt::CaseInsensitive) == 0)
            return;
    }
    encryptor->EncryptKeys.append(full);
}

// Applies entries in list order, then the form placement. Without a store no property is touched,
// though OnBeforeLoad has still run.
void TqvPropSaver::LoadProperties() {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    TqvStorage *store = Storage();
    qvRunThen(
        [&] {
            if (store) {
                store->SetRootSection(m_rootSection);
                for (const QString &line : m_properties) {
                    if (line.isEmpty())
                        continue;
                    m_entry.ParseEntry(line);
                    if (!m_entry.IsEnabled || m_entry.PropMode == pmSaveOnly)
                        continue;
                    if (store->FindKey(m_entry.StoreKeyName(), false) >= 0) {
                        // The value is copied out of the store because restoring a collection
                        // overwrites m_scratch; the stored key is not affected.
                        store->KeyWrapper().CopyValueTo(m_scratch);
                    } else if (!m_entry.PropDefault.isEmpty()) {
                        // A default is text and goes through the same conversions as a stored text
                        // key. With neither key nor default, the property keeps its current value.
                        m_value.SetString(m_entry.PropDefault);
                    } else {
                        continue;
                    }
                    switch (m_entry.PropKind) {
                    case pkPublished:
                        restoreProperty(m_entry);
                        break;
                    case pkCustom: {
                        QObject *target;
                        QString name;
                        if (m_customProperties && ResolvePropertyPath(m_entry.PropPath, target, name))
                            m_customProperties->WriteCustomProperty(this, target, name, m_value.AsVariant());
                        break;
                    }
                    case pkUser:
                        // User entries are known by their key name; their path is not resolved to
                        // an object, and applying the value is left to the handler.
                        if (OnSetUserProperty) {
                            Variant v = m_value.AsVariant();
                            OnSetUserProperty(this, m_entry.StoreKeyName(), v);
                        }
                        break;
                    case pkRemove:
                        break;
                    }
                }
                const QString placement = QStringLiteral("FormPlacement");
                if (m_options.testFlag(poStoreFormPlacement) && store->KeyExists(placement)) {
                    if (m_options.testFlag(poEncryptFormPlacement) && store->Encryptor()) {
                        // The key is decrypted in the store before the text is read from it below.
                        // The encryptor must be attached to this store first.
                        store->Encryptor()->AttachStore(store);
                        store->Encryptor()->DecryptKey(placement);
                    }
                    ApplyFormPlacement(store->ReadString(placement, QString()));
                }
            }
        },
        [this] {
            if (OnAfterLoad)
                OnAfterLoad(this);
        });
}

// Works out for each entry whether there is a value to keep, then writes the key or deletes it.
// Entry keys are relative to the root section set at the start.
void TqvPropSaver::SaveProperties() {
    if (OnBeforeSave)
        OnBeforeSave(this);
    TqvStorage *store = Storage();
    qvRunThen(
        [&] {
            if (store) {
                store->SetRootSection(m_rootSection);
                for (const QString &line : m_properties) {
                    if (line.isEmpty())
                        continue;
                    m_entry.ParseEntry(line);
                    // Load-only entries are passed over entirely, so their keys in the store are
                    // neither written nor deleted.
                    if (m_entry.PropMode == pmLoadOnly)
                        continue;
                    // The previous entry's value is still in m_scratch. ClearValue leaves the type
                    // alone, so that is reset separately.
                    m_value.ClearValue();
                    m_scratch.ValueType = kvEmpty;
                    bool hasValue = false;
                    // A disabled entry or one of kind pkRemove leaves hasValue false, and so its
                    // key is deleted further down.
                    if (m_entry.IsEnabled) {
                        switch (m_entry.PropKind) {
                        case pkPublished:
                            hasValue = storeProperty(m_entry);
                            break;
                        case pkCustom: {
                            QObject *target;
                            QString name;
                            if (m_customProperties && ResolvePropertyPath(m_entry.PropPath, target, name)) {
                                Variant v;
                                m_customProperties->ReadCustomProperty(this, target, name, v);
                                // An empty variant means the custom handler has no value, and the
                                // key is deleted.
                                if (!v.isEmpty()) {
                                    m_value.SetVariant(v);
                                    hasValue = true;
                                }
                            }
                            break;
                        }
                        case pkUser:
                            if (OnGetUserProperty) {
                                Variant v;
                                OnGetUserProperty(this, m_entry.StoreKeyName(), v);
                                m_value.SetVariant(v);
                                hasValue = true;
                            }
                            break;
                        case pkRemove:
                            break;
                        }
                    }
                    // A value whose text equals the default, case aside, is not kept, since
                    // LoadProperties falls back on the default when the key is missing. With no
                    // default, a value with empty text is dropped in the same way.
                    if (hasValue && !m_options.testFlag(poStoreDefValues) &&
                        m_value.AsString().compare(m_entry.PropDefault, Qt::CaseInsensitive) == 0)
                        hasValue = false;
                    const QString key = m_entry.StoreKeyName();
                    if (hasValue && store->FindKey(key, true) >= 0) {
                        // Only the type and value are copied into the record that FindKey located;
                        // its name and section stay.
                        m_value.CopyValueTo(*store->KeyWrapper().Key());
                        if (m_entry.IsEncrypted)
                            addEncryptKey(key);
                    } else if (!hasValue) {
                        // Removes what an earlier save may have left, so that the old value is not
                        // loaded again.
                        store->DeleteKey(key);
                    }
                }
                if (m_options.testFlag(poStoreFormPlacement)) {
                    store->WriteString(QStringLiteral("FormPlacement"), GetFormPlacementText());
                    if (m_options.testFlag(poEncryptFormPlacement))
                        addEncryptKey(QStringLiteral("FormPlacement"));
                }
            }
        },
        [this] {
            if (OnAfterSave)
                OnAfterSave(this);
        });
}

// ---- form placement ----

QWidget *TqvPropSaver::form() const {
    // Null for an owner that is not a window; the placement methods test for it and then do
    // nothing.
    return m_ownerIsForm ? qobject_cast<QWidget *>(m_ownerForm.data()) : nullptr;
}

bool TqvPropSaver::formHasWindow() const {
    const QWidget *w = form();
    // Tests the attribute because asking for winId would create the native window.
    return w && w->testAttribute(Qt::WA_WState_Created);
}

// flags, show command (0 hidden, 1 normal, 2 minimized, 3 maximized), minimized and maximized
// positions (unused here: -1), then the normal geometry as left, top, right, bottom.
QString TqvPropSaver::GetFormPlacementText() const {
    const QWidget *w = form();
    if (!w)
        return {};
    // Minimized is tested first, so a window that is both minimized and maximized is written as 2.
    const int show = w->isMinimized() ? 2 : w->isMaximized() ? 3 : 1;
    // The normal geometry is the one to go back to after maximizing. Where Qt has none that is
    // valid, the current geometry is used.
    QRect r = w->normalGeometry();
    if (!r.isValid())
        r = w->geometry();
    // Right and bottom are computed from the size because QRect::right is one less than left plus
    // width. A normal 300 by 200 window at 100,50 gives 0,1,-1,-1,-1,-1,100,50,400,250.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10")
        .arg(0)
        .arg(show)
        .arg(-1)
        .arg(-1)
        .arg(-1)
        .arg(-1)
        .arg(r.left())
        .arg(r.top())
        .arg(r.left() + r.width())
        .arg(r.top() + r.height());
}

void TqvPropSaver::ApplyFormPlacement(const QString &text) {
    QWidget *w = form();
    const QStringList fields = text.split(u',');
    // Text without exactly ten fields is ignored, including the empty text written when there is
    // no form.
    if (!w || fields.size() != 10)
        return;
    int f[10];
    // All ten fields are parsed before the form is touched, so a bad number raises an error
    // without a half-applied placement.
    for (int i = 0; i < 10; ++i) {
        bool ok;
        f[i] = fields[i].trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(fields[i]));
    }
    const int left = m_placementOptions.testFlag(pfpPlacement) ? f[6] : w->x();
    const int top = m_placementOptions.testFlag(pfpPlacement) ? f[7] : w->y();
    // Position and size are applied independently. With size alone selected and a form at 10,20,
    // stored corners 100,50 and 400,250 give right 10+400-100=310 and bottom 20+250-50=220, which
    // is still 300 by 200.
    const int right = m_placementOptions.testFlag(pfpSize) ? left + f[8] - f[6] : left + w->width();
    const int bottom = m_placementOptions.testFlag(pfpSize) ? top + f[9] - f[7] : top + w->height();
    // An empty or inverted rectangle is not applied.
    if (right > left && bottom > top)
        w->setGeometry(left, top, right - left, bottom - top);
    if (m_placementOptions.testFlag(pfpState)) {
        const int show = f[1];
        // 6 and 7 are taken as minimized as well, though GetFormPlacementText writes 2 for that
        // state.
        w->setWindowState(show == 2 || show == 6 || show == 7 ? Qt::WindowMinimized
                          : show == 3                         ? Qt::WindowMaximized
                                                              : Qt::WindowNoState);
    }
    w->update();
}

// ---- owner-event hooks ----

void TqvPropSaver::SetWhenLoad(TqvPropSaverLoad mode) {
    if (mode == m_whenLoad)
        return;
    // An owner that is not a window has no show or activate events, so those modes are ignored and
    // the old one stays.
    if (m_ownerForm && !m_ownerIsForm && mode != wlManual && mode != wlOnCreate)
        return;
    m_whenLoad = mode;
    updateHooks();
}

void TqvPropSaver::SetWhenSave(TqvPropSaverSave mode) {
    if (mode == m_whenSave)
        return;
    // As with loading, hide, close and deactivate modes need a window; other owners can save on
    // destruction.
    if (m_ownerForm && !m_ownerIsForm && mode != wsManual && mode != wsOnDestroy)
        return;
    m_whenSave = mode;
    updateHooks();
}

// Brings the event filter and the destroyed connection into line with the two modes. m_filtering
// and m_destroyHook record what is in place, so repeated calls do not install anything twice.
void TqvPropSaver::updateHooks() {
    QObject *owner = m_ownerForm;
    // Saving on destruction uses the destroyed signal and needs no event filter.
    const bool filter = m_whenLoad != wlManual || (m_whenSave != wsManual && m_whenSave != wsOnDestroy);
    if (owner && filter != m_filtering) {
        if (filter)
            owner->installEventFilter(this);
        else
            owner->removeEventFilter(this);
        m_filtering = filter;
    }
    const bool onDestroy = m_whenSave == wsOnDestroy;
    if (owner && onDestroy && !m_destroyHook)
        m_destroyHook = connect(owner, &QObject::destroyed, this, [this] {
            // The window is already gone by now: no window check.
            if (Active)
                runHook([this] { SaveProperties(); });
        });
    else if (!onDestroy && m_destroyHook)
        disconnect(m_destroyHook);
}

// Hooks run inside Qt's event and signal delivery, which exceptions must not pass through, so
// errors go to the application's handler.
void TqvPropSaver::runHook(const std::function<void()> &run) {
    try {
        run();
    } catch (...) {
        ApplicationHandleException(std::current_exception());
    }
}

void TqvPropSaver::loadHook() {
    if (Active)
        runHook([this] { LoadProperties(); });
}

void TqvPropSaver::saveHook(bool canClose) {
    // A form whose native window is gone is not saved from these events. Owners that are not
    // windows skip that test.
    if (canClose && Active && (!m_ownerIsForm || formHasWindow()))
        runHook([this] { SaveProperties(); });
}

// Turns the form's events into loads and saves according to the modes. False lets Qt deliver the
// event as usual; true stops it there.
bool TqvPropSaver::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_ownerForm)
        return false;
    const QEvent::Type t = event->type();
    if ((m_whenLoad == wlOnCreate && t == FormCreateEventType()) ||
        (m_whenLoad == wlOnShow && t == QEvent::Show) ||
        (m_whenLoad == wlOnActivate && t == QEvent::WindowActivate)) {
        loadHook(); // before the form's own handler
        return false;
    }
    const bool close = m_whenSave == wsOnClose && t == QEvent::Close;
    if (close || (m_whenSave == wsOnHide && t == QEvent::Hide) ||
        (m_whenSave == wsOnDeactivate && t == QEvent::WindowDeactivate)) {
        // The handler may still change properties or refuse to close, so the form gets the event
        // before the save. Returning true below keeps Qt from delivering it a second time.
        watched->event(event); // the form's own handler first
        // A close that the form refused is not saved; for hide and deactivate the acceptance does
        // not matter.
        saveHook(!close || event->isAccepted());
        return true;
    }
    return false;
}
