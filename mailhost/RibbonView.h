#pragma once
// The inspector's ribbon: one tab per ribbon tab id, each a row of groups. The built-in
// groups carry their IdMso as object name; add-in groups go before (or after) the group
// they name, or at the end.

#include "addin/Ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

namespace mailhost {

class RibbonGroupView : public QFrame {
    Q_OBJECT
public:
    // A built-in group.
    RibbonGroupView(const QString &idMso, const QString &caption, QWidget *parent);
    // The rendering of an add-in group.
    RibbonGroupView(addin::RibbonGroup *group, QWidget *parent);
    QToolButton *addButton(const QString &caption, const QIcon &icon, bool large);
    QString caption() const;

signals:
    // Around a click on one of an add-in's controls.
    void controlAboutToRun();
    void controlRan();

private:
    void build(const QString &caption);
    QHBoxLayout *m_row = nullptr;
    QLabel *m_caption = nullptr;
};

class RibbonBar : public QTabWidget {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget *parent);
    // The row of a tab (made on first use), by IdMso; `caption` titles a new tab.
    QWidget *tab(const QString &idMso, const QString &caption);
    void addBuiltInGroup(const QString &tabIdMso, RibbonGroupView *group);
    void addAddinTab(addin::RibbonTab *tab, int ribbonType);

signals:
    void controlAboutToRun();
    void controlRan();
};

} // namespace mailhost
