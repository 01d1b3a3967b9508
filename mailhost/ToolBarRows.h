#pragma once
// Keeps a main window's top toolbars in rows that fit its width: a toolbar that would not fit
// beside the ones before it starts a new row, so that no button hides behind an overflow arrow.

#include <QObject>
#include <QPointer>
#include <QToolBar>

class QMainWindow;

namespace mailhost {

class ToolBarRows : public QObject {
    Q_OBJECT
public:
    // Arranges `window`'s top toolbars, in their order, and again whenever the window's width
    // or a toolbar's buttons change.
    explicit ToolBarRows(QMainWindow *window);

    // Puts the row breaks where they belong now.
    void arrange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    QMainWindow *m_window;
    QList<QPointer<QToolBar>> m_bars;
    bool m_scheduled = false;
};

} // namespace mailhost
