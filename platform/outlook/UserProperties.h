#pragma once
// User properties of a mail item: named values kept with the mail (X-Mailhost-UserProperty
// headers). Changes are pending on the item until it is stored.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

namespace outlook {

class MailItem;

class UserProperty : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name)
    Q_PROPERTY(int Type READ type)
    Q_PROPERTY(QVariant Value READ value WRITE setValue)

public:
    QString name() const { return m_name; }
    int type() const { return m_type; }
    QVariant value() const { return m_value; }
    void setValue(const QVariant &v);

private:
    friend class UserProperties;
    UserProperty(MailItem *item, const QString &name, int type, const QVariant &value, QObject *parent);

    MailItem *m_item;
    QString m_name;
    int m_type;
    QVariant m_value;
};

class UserProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ count)

public:
    // Adds a property (or gives the one of that name); addToFolderFields and displayFormat
    // have no effect here.
    Q_INVOKABLE QObject *Add(const QString &name, int type,
                             const QVariant &addToFolderFields = QVariant(true),
                             const QVariant &displayFormat = QVariant()) {
        return add(name, type);
    }
    // The property of that name (case-insensitive), or nullptr.
    Q_INVOKABLE QObject *Find(const QString &name, const QVariant &custom = QVariant(true)) {
        return find(name);
    }
    Q_INVOKABLE QObject *Item(const QVariant &index);
    Q_INVOKABLE void Remove(int index);

    int count() const;
    UserProperty *add(const QString &name, int type);
    UserProperty *find(const QString &name);

private:
    friend class MailItem;
    explicit UserProperties(MailItem *item);
    void load();
    void store();

    MailItem *m_item;
    QList<UserProperty *> m_props;
    friend class UserProperty;
};

} // namespace outlook
