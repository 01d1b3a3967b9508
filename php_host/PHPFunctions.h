#pragma once
// Host functions: PHP functions whose body is a handler of the host, declared as data
// (name, typed parameters, description, tag, handler) and grouped in libraries.

#include "com/Variant.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

enum TParamType { tpString, tpInteger, tpFloat, tpBoolean, tpArray, tpUnknown };

// A handle on a runtime value (not owned).
class TZendVariable {
public:
    void *ValuePtr = nullptr; // the runtime's zval
    Variant AsVariant() const;
    bool IsNull() const;
};

class TFunctionParams;

class TFunctionParam {
public:
    explicit TFunctionParam(TFunctionParams *collection) : m_collection(collection) {}
    TFunctionParam(const TFunctionParam &) = delete;
    TFunctionParam &operator=(const TFunctionParam &) = delete;

    QString Name() const { return m_name; }
    // Throws std::runtime_error "Duplicate parameter name" when another parameter of the
    // collection has this name (ignoring case).
    void SetName(const QString &name);
    TParamType ParamType = tpString;

    // The argument of the current call, Null when none is held (ZendVar.AsVariant). A
    // string reads the runtime's text in place, lent for the call: a copy of the variant,
    // or its asAnsi(), owns its text, and a variant still reading it when the call ends
    // gets a copy of its own.
    Variant GetValue() const;
    // Holds `value` (null: none); the text lent from the previous one is taken back.
    void SetZendValue(void *value) {
        m_text.end();
        ZendVar.ValuePtr = value;
    }
    // Holds nothing after a call that a bail-out ended (its frames, and with them the variant
    // reading the argument's text, are gone): the text is taken back without a copy.
    void AbandonZendValue() {
        m_text.abandon();
        ZendVar.ValuePtr = nullptr;
    }
    TZendVariable ZendVar;
    // Copies the type and the name (through the name rule); not the held argument.
    void Assign(const TFunctionParam &source);
    QString DisplayName() const { return m_name.isEmpty() ? QStringLiteral("TFunctionParam") : m_name; }

private:
    friend class TFunctionParams;
    template <typename> friend class TNamedItems;
    TFunctionParams *m_collection;
    QString m_name;
    mutable VariantTextLoan m_text;
};

template <typename Item> class TNamedItems {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    Item *GetItem(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    void Delete(int index) { m_items.erase(m_items.begin() + index); }
    void Clear() { m_items.clear(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

protected:
    // The smallest free "<prefix>n", n from 1, compared ignoring the case of ASCII letters.
    QString freeName(const char *prefix, const Item *self) const;
    std::vector<std::unique_ptr<Item>> m_items;
};

class TFunctionParams : public TNamedItems<TFunctionParam> {
public:
    explicit TFunctionParams(QObject *owner = nullptr) : m_owner(owner) {}
    TFunctionParams(const TFunctionParams &) = delete;
    TFunctionParams &operator=(const TFunctionParams &o) {
        Assign(o);
        return *this;
    }
    // A new parameter with the default name "ParamN".
    TFunctionParam *Add();
    void Assign(const TFunctionParams &source);
    QObject *Owner() const { return m_owner; }
    bool NameTaken(const QString &name, const TFunctionParam *except) const;

private:
    QObject *m_owner;
};

class TPHPFunction;
// (Sender, Parameters, ReturnValue, ZendVar, TSRMLS_DC)
using TPHPExecute = std::function<void(QObject *Sender, TFunctionParams &Parameters, Variant &ReturnValue,
                                       TZendVariable &ZendVar, void *TSRMLS_DC)>;

class TPHPFunctions;

// Refers to a declaration while it exists; reads null once the declaration is destroyed.
using TPHPFunctionRef = std::shared_ptr<TPHPFunction *>;

class TPHPFunction {
public:
    TPHPFunction(TPHPFunctions *collection, QObject *paramsOwner)
        : Parameters(paramsOwner), m_collection(collection) {}
    TPHPFunction(const TPHPFunction &) = delete;
    TPHPFunction &operator=(const TPHPFunction &) = delete;
    ~TPHPFunction() {
        if (m_ref)
            *m_ref = nullptr;
    }

    QString FunctionName() const { return m_name; }
    // Stored with A-Z lowered; throws std::runtime_error "Duplicate function name" when
    // another function of the collection has this name (ignoring case).
    void SetFunctionName(const QString &name);
    int32_t Tag = 0;
    TFunctionParams Parameters;
    TPHPExecute OnExecute;
    QString Description;
    QString DisplayName() const;
    // Copies Tag, Parameters, Description and the name; not OnExecute.
    void Assign(const TPHPFunction &source);
    // A reference that turns null when this declaration is destroyed (the engine holds one
    // for each function it registered).
    TPHPFunctionRef Ref() {
        if (!m_ref)
            m_ref = std::make_shared<TPHPFunction *>(this);
        return m_ref;
    }

private:
    friend class TPHPFunctions;
    template <typename> friend class TNamedItems;
    TPHPFunctions *m_collection;
    QString m_name;
    TPHPFunctionRef m_ref;
};

class TPHPFunctions : public TNamedItems<TPHPFunction> {
public:
    explicit TPHPFunctions(QObject *owner) : m_owner(owner) {}
    TPHPFunctions(const TPHPFunctions &) = delete;
    TPHPFunctions &operator=(const TPHPFunctions &o) {
        Assign(o);
        return *this;
    }
    // A new function with the default name "phpfunctionN".
    TPHPFunction *Add();
    void Assign(const TPHPFunctions &source);
    QObject *Owner() const { return m_owner; }
    bool NameTaken(const QString &name, const TPHPFunction *except) const;

private:
    QObject *m_owner;
};

// The type test of an argument (a runtime zval) against a declared type.
bool IsParamTypeCompatible(TParamType declared, const void *value);
