#pragma once
// Base of the add-in components: a QObject owned (directly or not) by an AddinModule.

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

namespace addin {

class AddinModule;

class Component : public QObject {
    Q_OBJECT
public:
    explicit Component(QObject *owner = nullptr);

    // The module that owns this component, or nullptr.
    AddinModule *Module() const;

protected:
    // Sets `member` to `value`; true when that changed it.
    template <class T> static bool assign(T &member, const T &value) {
        if (member == value)
            return false;
        member = value;
        return true;
    }
    // Runs `f` through the owning module's guard (see AddinModule::guard); without a module
    // what escapes goes to the application's error handler.
    void guarded(const std::function<void()> &f) const;
};

// Raised by the indexed look-ups of the components (Item, Controls, Items, FormInstances)
// for a position that does not exist.
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
};

// The element at `index` of `list`, or EListError.
template <class List> auto itemAtIndex(const List &list, int index) {
    if (index < 0 || index >= list.size())
        throw EListError(index);
    return list[index];
}

// The process-wide handler of errors that reach no module (the application's exception
// handler): the host shows them to the user. Without one they go to the log.
using ApplicationErrorHandler = std::function<void(const QString &source, const QString &message)>;
void setApplicationErrorHandler(ApplicationErrorHandler handler);
void handleApplicationError(const QString &source, const QString &message);

} // namespace addin
