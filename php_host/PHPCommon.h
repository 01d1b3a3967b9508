#pragma once
// Common pieces of the PHP engine host: the component base, the request variables, the
// user constants, the response headers, the engine's exception and the error types.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

// A state error of the engine or the request.
class EKestrelErrorEx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind of a reported script error (the runtime's error bits 1 to 1024, then the rest).
enum TPHPErrorType {
    etError,
    etWarning,
    etParse,
    etNotice,
    etCoreError,
    etCoreWarning,
    etCompileError,
    etCompileWarning,
    etUserError,
    etUserWarning,
    etUserNotice,
    etUnknown
};

enum TPHPAboutInfo { abZenbridge };

// Base of the engine, the request and the libraries. `About` has no effect and is not stored.
class TPHPComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(int About READ about WRITE setAbout STORED false)
public:
    explicit TPHPComponent(QObject *owner = nullptr) : QObject(owner) {}
    int about() const { return m_about; }
    void setAbout(int v) { m_about = v; }

private:
    int m_about = abZenbridge;
};

// An ordered collection of owned items; copying copies the items' values.
template <typename Item> class TPHPCollection {
public:
    explicit TPHPCollection(QObject *owner) : m_owner(owner) {}
    TPHPCollection(const TPHPCollection &) = delete;
    TPHPCollection &operator=(const TPHPCollection &o) {
        Assign(o);
        return *this;
    }

    Item *Add() {
        m_items.push_back(std::make_unique<Item>());
        return m_items.back().get();
    }
    Item *GetItem(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    void Delete(int index) { m_items.erase(m_items.begin() + index); }
    void Assign(const TPHPCollection &o) {
        if (&o == this)
            return;
        m_items.clear();
        for (const auto &item : o.m_items)
            *Add() = *item;
    }
    QObject *Owner() const { return m_owner; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    QObject *m_owner;
    std::vector<std::unique_ptr<Item>> m_items;
};

struct TPHPVariable {
    QString Name;
    QString Value;

    QString DisplayName() const;
    void SetAsBoolean(bool value) { Value = value ? QStringLiteral("True") : QStringLiteral("False"); }
    void SetAsInteger(int32_t value) { Value = QString::number(value); }
};

class TPHPVariables : public TPHPCollection<TPHPVariable> {
public:
    using TPHPCollection::TPHPCollection;
    using TPHPCollection::operator=;
    // Appends "name=value" pairs joined by "&", unescaped, to `text`.
    void BuildQueryString(QString &text) const;
};

struct TPHPConstant {
    QString Name;
    QString Value;

    QString DisplayName() const;
};

class TPHPConstants : public TPHPCollection<TPHPConstant> {
public:
    using TPHPCollection::TPHPCollection;
    using TPHPCollection::operator=;
};

struct TPHPHeader {
    QString Header;
};

class TPHPHeaders : public TPHPCollection<TPHPHeader> {
public:
    using TPHPCollection::TPHPCollection;
    using TPHPCollection::operator=;
};
