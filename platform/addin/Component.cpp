/*
 * Finds the module above a component and routes exceptions that escape add-in handlers. guarded()
 * hands the call to that module or, without one, catches the exception itself and passes it to
 * handleApplicationError(), which uses the installed handler or else the log.
 */
#include "addin/Component.h"

#include "addin/AddinModule.h"

#include <QDebug>

#include <exception>
#include <string>

namespace addin {

EListError::EListError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

Component::Component(QObject *owner) : QObject(owner) {}

AddinModule *Component::Module() const {
    for (QObject *o = parent(); o; o = o->parent())
        if (auto *m = qobject_cast<AddinModule *>(o))
            return m;
    return nullptr;
}

void Component::guarded(const std::function<void()> &f) const {
    if (AddinModule *m = Module()) {
        m->guard(f);
        return;
    }
    try {
        f();
    } catch (const std::exception &e) {
        handleApplicationError(objectName(), QString::fromUtf8(e.what()));
    } catch (...) {
        handleApplicationError(objectName(), QStringLiteral("Unknown error"));
    }
}

namespace {
// Built on first use, so it is ready even for a call made during static initialisation of another
// source file.
ApplicationErrorHandler &appHandler() {
    static ApplicationErrorHandler handler;
    return handler;
}
} // namespace

// An empty handler brings back logging.
void setApplicationErrorHandler(ApplicationErrorHandler handler) { appHandler() = std::move(handler); }

void handleApplicationError(const QString &source, const QString &message) {
    if (appHandler())
        appHandler()(source, message);
    else
        qWarning().noquote() << source << ":" << message;
}

} // namespace addin
