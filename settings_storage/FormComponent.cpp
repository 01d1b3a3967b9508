/*
 * Gives components a loading and a destroying state, passes errors to one application-wide
 * handler, and manages item collections and component lookup. BeginFormData sets a property on the
 * form that each component's constructor reads from its owner; EndFormData removes it and finishes
 * the components still loading.
 */
#include "FormComponent.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

static const char loadingProperty[] = "_q_formDataLoading";

TComponent::TComponent(QObject *owner) : QObject(owner) {
    if (owner) {
        // Only the direct owner is asked, so a component owned by another component does not start
        // as loading.
        m_loading = owner->property(loadingProperty).toBool();
        // QObject emits destroyed before it deletes its children, so the flag is set before this
        // component's own destructor runs.
        connect(owner, &QObject::destroyed, this, [this] { m_destroying = true; });
    }
}

TComponent::~TComponent() { m_destroying = true; }

void TComponent::Loaded() { m_loading = false; }

void BeginFormData(QObject *form) { form->setProperty(loadingProperty, true); }

void EndFormData(QObject *form) {
    // An invalid QVariant removes the property; doing so first means components created inside a
    // Loaded() do not start as loading.
    form->setProperty(loadingProperty, QVariant());
    const auto components = form->findChildren<TComponent *>();
    for (TComponent *c : components) {
        if (c->IsLoading())
            c->Loaded();
    }
    if (QCoreApplication::instance()) {
        QEvent created(FormCreateEventType());
        QCoreApplication::sendEvent(form, &created);
    }
}

QEvent::Type FormCreateEventType() {
    // Registered on the first call; later calls return the same number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

static std::function<void(std::exception_ptr)> &exceptionHandler() {
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler) {
    exceptionHandler() = std::move(handler);
}

void ApplicationHandleException(std::exception_ptr error) {
    // Setting an empty function brings the default below back.
    if (exceptionHandler()) {
        exceptionHandler()(error);
        return;
    }
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error.");
    }
    // A message box needs a QApplication, and on the offscreen platform nobody could close it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
    else
        qWarning("%s", qPrintable(message));
}

QObject *TCollection::Add() {
    QObject *item = m_makeItem(this);
    // Parenting here ties the item's lifetime to the collection even if the factory set no parent.
    item->setParent(this);
    m_items.append(item);
    if (!m_updating)
        emit Changed();
    return item;
}

void TCollection::Delete(int index) {
    if (index < 0 || index >= m_items.size())
        return;
    // Taken out of the list before deletion, so the list never holds a dead pointer.
    delete m_items.takeAt(index);
    if (!m_updating)
        emit Changed();
}

void TCollection::EndUpdate() {
    // Calls nest: only the outermost one emits Changed, and a surplus call is ignored.
    if (m_updating > 0 && --m_updating == 0)
        emit Changed();
}

static QObject *lastOfClass(const QMetaObject &cls, QObject *owner) {
    const QObjectList &children = owner->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if ((*it)->metaObject()->inherits(&cls))
            return *it;
    }
    return nullptr;
}

// A null owner goes straight to the windows. Only direct children are examined, never the windows
// themselves, and without a match the callback is not called.
QObject *FindComponentOfClass(const QMetaObject &cls, QObject *owner,
                              const std::function<void(void *, QObject *)> &callback, void *data) {
    QObject *found = owner ? lastOfClass(cls, owner) : nullptr;
    if (!found && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const QWidgetList forms = QApplication::topLevelWidgets();
        for (auto it = forms.crbegin(); it != forms.crend() && !found; ++it) {
            if (*it != owner)
                found = lastOfClass(cls, *it);
        }
    }
    if (found && callback)
        callback(data, found);
    return found;
}
