/*
 * Keeps a list of property objects in step with the header lines that carry them in the mail. load
 * builds the list from the headers once, when the collection is made; after that the list leads,
 * and each change goes through store, which writes all the headers anew. Values pass through a
 * text form chosen by the property's type, so valueText and valueFrom must stay each other's
 * counterpart.
 */
#include "UserProperties.h"

#include "MailData.h"
#include "MailItem.h"

namespace outlook {

namespace {
constexpr const char *kHeader = "X-Mailhost-UserProperty";

QString valueText(const QVariant &v, int type) {
    switch (type) {
    case olYesNo:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case olNumber:
    case olDateTime:
        // 17 significant digits are enough to read the same double back: 0.1 is written as
        // 0.10000000000000001.
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

// Empty text gives the start value of the type (false, 0 or an empty string), which add relies on
// for new properties.
QVariant valueFrom(const QString &text, int type) {
    switch (type) {
    case olYesNo:
        return QVariant(text == u"1");
    case olNumber:
    case olDateTime:
        return QVariant(text.toDouble());
    case olInteger:
        return QVariant(text.toInt());
    default:
        return QVariant(text);
    }
}
} // namespace

UserProperty::UserProperty(MailItem *item, const QString &name, int type, const QVariant &value,
                           QObject *parent)
    : QObject(parent), m_item(item), m_name(name), m_type(type), m_value(value) {}

void UserProperty::setValue(const QVariant &v) {
    m_item->checkAlive();
    // Going through the text form gives the value the type it will have after a reload: 5 set on
    // an olYesNo property becomes true at once.
    m_value = valueFrom(valueText(v, m_type), m_type);
    m_item->userProperties()->store();
}

UserProperties::UserProperties(MailItem *item) : QObject(item), m_item(item) { load(); }

// Each property is one header: "<type>; <name>=<value>", name and value percent-encoded.
void UserProperties::load() {
    qDeleteAll(m_props);
    m_props.clear();
    m_item->loadHeaders();
    for (const QByteArray &raw : m_item->d->headers.values(kHeader)) {
        // Percent-encoding leaves no ";" or "=" inside a name, so the first of each is the
        // separator. An olText property "a=b" with the value "50%" reads "1; a%3Db=50%25".
        const qsizetype semi = raw.indexOf(';');
        const qsizetype eq = raw.indexOf('=', semi + 1);
        if (semi < 0 || eq < 0)
            continue;
        const int type = raw.left(semi).trimmed().toInt();
        const QString name =
            QString::fromUtf8(QByteArray::fromPercentEncoding(raw.mid(semi + 1, eq - semi - 1).trimmed()));
        const QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(raw.mid(eq + 1).trimmed()));
        m_props.append(new UserProperty(m_item, name, type, valueFrom(value, type), this));
    }
}

// The old lines are all dropped before the list is written, so a removed property vanishes and
// none appears twice.
void UserProperties::store() {
    m_item->touch();
    m_item->d->headers.remove(kHeader);
    for (UserProperty *p : m_props)
        m_item->d->headers.append(kHeader, QByteArray::number(p->type()) + "; " +
                                               p->name().toUtf8().toPercentEncoding() + '=' +
                                               valueText(p->value(), p->type()).toUtf8().toPercentEncoding());
}

int UserProperties::count() const {
    m_item->checkAlive();
    return int(m_props.size());
}

UserProperty *UserProperties::add(const QString &name, int type) {
    m_item->checkAlive();
    if (name.isEmpty())
        throw EOutlookError(QStringLiteral("A user property needs a name."));
    // An existing property is returned as it is, even when another type is asked for.
    if (UserProperty *p = find(name))
        return p;
    auto *p = new UserProperty(m_item, name, type, valueFrom(QString(), type), this);
    m_props.append(p);
    store();
    return p;
}

UserProperty *UserProperties::find(const QString &name) {
    m_item->checkAlive();
    for (UserProperty *p : m_props)
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

QObject *UserProperties::Item(const QVariant &index) {
    m_item->checkAlive();
    bool isNumber = false;
    const int i = index.toInt(&isNumber);
    // A string is taken as a name even when it holds digits: the number 2 gives the second
    // property, the string "2" the property named 2.
    if (isNumber && index.typeId() != QMetaType::QString) {
        if (i < 1 || i > m_props.size())
            throw EOutlookError(QStringLiteral("The index %1 is out of range.").arg(i));
        return m_props[i - 1];
    }
    if (UserProperty *p = find(index.toString()))
        return p;
    throw EOutlookError(QStringLiteral("There is no user property %1.").arg(index.toString()));
}

void UserProperties::Remove(int index) {
    m_item->checkAlive();
    if (index < 1 || index > m_props.size())
        throw EOutlookError(QStringLiteral("The index %1 is out of range.").arg(index));
    // The object is destroyed here, so pointers to it handed out earlier end with this call.
    delete m_props.takeAt(index - 1);
    store();
}

} // namespace outlook
