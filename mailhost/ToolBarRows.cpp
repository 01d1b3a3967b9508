#include "ToolBarRows.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace mailhost {

ToolBarRows::ToolBarRows(QMainWindow *window) : QObject(window), m_window(window) {
    for (QToolBar *bar : window->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        m_bars.append(bar);
        bar->installEventFilter(this);
    }
    window->installEventFilter(this);
    arrange();
}

void ToolBarRows::arrange() {
    m_scheduled = false;
    const int width = m_window->width();
    int used = 0;
    for (QToolBar *bar : m_bars) {
        if (!bar || bar->isHidden() || m_window->toolBarArea(bar) != Qt::TopToolBarArea)
            continue;
        const int needed = bar->sizeHint().width();
        const bool breakBefore = used > 0 && used + needed > width;
        if (breakBefore)
            used = 0;
        used += needed;
        // Changed only where it differs: the layout it causes brings no new arrangement.
        if (m_window->toolBarBreak(bar) != breakBefore) {
            if (breakBefore)
                m_window->insertToolBarBreak(bar);
            else
                m_window->removeToolBarBreak(bar);
        }
    }
}

bool ToolBarRows::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ToolBarRows::schedule() {
    // Once for a burst of changes (a toolbar rebuilt, the window resized), after Qt has
    // updated the toolbars' sizes.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, &ToolBarRows::arrange);
}

} // namespace mailhost
