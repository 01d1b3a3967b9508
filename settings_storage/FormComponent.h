#pragma once
// Components in the form-resource sense: QObjects owned by their parent, with a loading state
// while their form builds them, a Loaded() step once it has, and a destroying state that
// starts with their own destruction or their owner's.
//
//     MyForm::MyForm() {
//         BeginFormData(this);
//         ... create the components, set their properties ...
//         EndFormData(this);   // Loaded() of each component, then the form's create event
//         FormCreate();        // the form's own creation handler
//     }

#include <QEvent>
#include <QObject>

#include <exception>
#include <functional>

// The event of a component that tells only who sent it.
using TNotifyEvent = std::function<void(QObject *sender)>;

class TComponent : public QObject {
    Q_OBJECT
public:
    explicit TComponent(QObject *owner = nullptr);
    ~TComponent() override;

    QObject *Owner() const { return parent(); }
    bool IsLoading() const { return m_loading; }
    bool IsDestroying() const { return m_destroying; }
    // There is no form designer: components always run.
    static constexpr bool IsDesigning() { return false; }

    // Called once the owner's form data has been read.
    virtual void Loaded();

protected:
    // Descendants call this first in their destructors.
    void Destroying() { m_destroying = true; }

private:
    bool m_loading = false;
    bool m_destroying = false;
};

// Marks a form as being built: components created with it as owner start in the loading state.
void BeginFormData(QObject *form);
// Ends the building: Loaded() of every loading component in creation order, then the form
// receives the create event (a QEvent of FormCreateEventType(), sent through its filters).
void EndFormData(QObject *form);
QEvent::Type FormCreateEventType();

// The application's handler of errors that reach it from event hooks. The default writes a
// warning on the offscreen platform and shows an error box elsewhere.
void ApplicationHandleException(std::exception_ptr error);
void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler);

// A collection of items (QObjects with properties) that a component publishes as one
// property; items are children of the collection, created by the factory.
class TCollection : public QObject {
    Q_OBJECT
public:
    explicit TCollection(std::function<QObject *(TCollection *)> makeItem, QObject *parent = nullptr)
        : QObject(parent), m_makeItem(std::move(makeItem)) {}
    int Count() const { return int(m_items.size()); }
    QObject *Item(int index) const { return m_items.value(index); }
    QObject *Add();
    void Delete(int index);
    void BeginUpdate() { ++m_updating; }
    void EndUpdate();
    bool IsUpdating() const { return m_updating > 0; }

signals:
    void Changed();

private:
    std::function<QObject *(TCollection *)> m_makeItem;
    QList<QObject *> m_items;
    int m_updating = 0;
};

// Last component of the class (or a descendant) among the owner's children, then among the
// top-level windows from the last to the first, skipping the owner; the callback gets the match.
QObject *FindComponentOfClass(const QMetaObject &cls, QObject *owner,
                              const std::function<void(void *data, QObject *found)> &callback = {},
                              void *data = nullptr);
