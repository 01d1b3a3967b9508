/*
 * Draws the ribbon as tabs, each a row of group frames with a stretch at its end, and passes
 * clicks on add-in controls to their model. State flows one way: a control's changed signal
 * updates its button, and a click calls the control and then redraws the button from it. The
 * signals around a click travel from the group view to the bar's signals of the same name. The
 * stretch must stay last in its row, since insert positions are counted from it.
 */
#include "RibbonView.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mailhost {

RibbonGroupView::RibbonGroupView(const QString &idMso, const QString &caption, QWidget *parent)
    : QFrame(parent) {
    setObjectName(idMso);
    build(caption);
}

RibbonGroupView::RibbonGroupView(addin::RibbonGroup *group, QWidget *parent) : QFrame(parent) {
    // The prefix keeps add-in groups apart from built-in ones, whose object name is the bare id.
    setObjectName(QStringLiteral("AddinGroup:") + group->Caption());
    // Must come before the code below, which uses the row and the caption label made there.
    build(group->Caption());
    connect(group, &addin::RibbonGroup::changed, this,
            [this, group] { m_caption->setText(group->Caption()); });
    for (addin::RibbonControl *c : group->controls()) {
        if (c->Kind() == addin::RibbonControlKind::Separator) {
            auto *line = new QFrame(this);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            m_row->addWidget(line);
            continue;
        }
        QToolButton *b = addButton(c->Caption(), c->Glyph(), c->Size() == addin::RibbonSize::Large);
        b->setCheckable(c->Kind() == addin::RibbonControlKind::ToggleButton);
        // Captures the two pointers by value, because the connections below keep copies of it
        // after the constructor has returned.
        auto sync = [b, c] {
            b->setText(c->Caption());
            b->setEnabled(c->Enabled());
            b->setVisible(c->Visible());
            b->setChecked(c->Pressed());
            b->setToolTip(c->Description().isEmpty() ? c->Caption() : c->Description());
            if (!c->Glyph().isNull())
                b->setIcon(c->Glyph());
        };
        sync();
        // With the button as context, the connection ends when the button is destroyed, so sync
        // does not run on a dead one.
        connect(c, &addin::RibbonControl::changed, b, sync);
        // The control keeps the state: a click goes to the model, the model redraws.
        connect(b, &QToolButton::clicked, c, [this, b, c, sync] {
            // The click may close the window that shows this button.
            QPointer<QToolButton> alive = b;
            emit controlAboutToRun();
            c->click();
            // When the button is gone, this view may be gone too: nothing more is touched, and
            // controlRan is not emitted.
            if (!alive)
                return;
            // A checkable button has already toggled itself by now; this sets it back to what the
            // control says.
            sync();
            emit controlRan();
        });
    }
}

void RibbonGroupView::build(const QString &caption) {
    setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    m_row = new QHBoxLayout;
    m_row->setSpacing(2);
    column->addLayout(m_row, 1);
    m_caption = new QLabel(caption, this);
    m_caption->setAlignment(Qt::AlignHCenter);
    QFont f = m_caption->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    m_caption->setFont(f);
    column->addWidget(m_caption);
}

QString RibbonGroupView::caption() const { return m_caption->text(); }

QToolButton *RibbonGroupView::addButton(const QString &caption, const QIcon &icon, bool large) {
    auto *b = new QToolButton(this);
    b->setText(caption);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    b->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    m_row->addWidget(b);
    return b;
}

RibbonBar::RibbonBar(QWidget *parent) : QTabWidget(parent) {
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Ids are compared exactly, including case. A tab that exists keeps its title, and the caption
// passed is ignored.
QWidget *RibbonBar::tab(const QString &idMso, const QString &caption) {
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == idMso)
            return widget(i);
    auto *row = new QWidget(this);
    row->setObjectName(idMso);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addStretch(1);
    addTab(row, caption);
    return row;
}

// Passes an empty caption, so a tab that should have a title must be made with tab() beforehand.
void RibbonBar::addBuiltInGroup(const QString &tabIdMso, RibbonGroupView *group) {
    auto *layout = static_cast<QHBoxLayout *>(tab(tabIdMso, QString())->layout());
    layout->insertWidget(layout->count() - 1, group); // before the stretch
}

void RibbonBar::addAddinTab(addin::RibbonTab *addinTab, int ribbonType) {
    // Both values are bit masks, and one shared bit is enough: 6 & 2 is 2 and shows the tab, 6 & 1
    // is 0 and skips it. Groups are filtered the same way.
    if (!(addinTab->Ribbons & ribbonType))
        return;
    // Without an id the caption serves as one, so tabs with the same caption share a row.
    const QString id = addinTab->IdMso().isEmpty() ? addinTab->Caption : addinTab->IdMso();
    QWidget *row = tab(id, addinTab->Caption);
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    for (addin::RibbonGroup *g : addinTab->groups()) {
        if (!(g->Ribbons & ribbonType))
            continue;
        auto *view = new RibbonGroupView(g, row);
        connect(view, &RibbonGroupView::controlAboutToRun, this, &RibbonBar::controlAboutToRun);
        connect(view, &RibbonGroupView::controlRan, this, &RibbonBar::controlRan);
        int at = layout->count() - 1; // at the end, before the stretch
        const QString before = g->InsertBeforeIdMso, after = g->InsertAfterIdMso;
        // The first match from the left wins. In a row of A, B and the stretch, the default is 2;
        // "before B" and "after A" both give 1, and a name that is not found leaves 2.
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *w = layout->itemAt(i)->widget();
            if (!w)
                continue;
            if (!before.isEmpty() && w->objectName().compare(before, Qt::CaseInsensitive) == 0) {
                at = i;
                break;
            }
            if (!after.isEmpty() && w->objectName().compare(after, Qt::CaseInsensitive) == 0) {
                at = i + 1;
                break;
            }
        }
        layout->insertWidget(at, view);
    }
}

} // namespace mailhost
