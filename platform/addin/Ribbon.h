#pragma once
// Ribbon groups an add-in places on a built-in tab of the inspector ribbon
// (IdMso "TabNewMailMessage": the message tab of the mail compose window).
// One model object serves every open inspector: its state is one for the whole ribbon.

#include "addin/AddinEvent.h"
#include "addin/Component.h"

#include <QIcon>
#include <QList>
#include <QString>

namespace addin {

// Ribbons (kinds of window) a tab or group appears on.
enum RibbonType : int {
    RibbonOutlookMailCompose = 0x01,
    RibbonOutlookMailRead = 0x02,
    RibbonOutlookExplorer = 0x04,
};

constexpr const char *TabNewMailMessage = "TabNewMailMessage";

enum class RibbonControlKind { Button, ToggleButton, Separator };
enum class RibbonSize { Regular, Large };

class RibbonControl : public Component {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString Description READ Description WRITE setDescription)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool Pressed READ Pressed WRITE setPressed)
public:
    RibbonControl(RibbonControlKind kind, QObject *owner);

    RibbonControlKind Kind() const { return m_kind; }
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);
    QString Description() const { return m_description; }
    void setDescription(const QString &v);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool v);
    bool Visible() const { return m_visible; }
    void setVisible(bool v);
    // Toggle buttons only.
    bool Pressed() const { return m_pressed; }
    void setPressed(bool v);
    RibbonSize Size() const { return m_size; }
    void setSize(RibbonSize v);
    QIcon Glyph() const { return m_glyph; }
    void setGlyph(const QIcon &v);
    int Index() const;

    // (sender, control, pressed): `pressed` is the toggle's state after the click.
    Event<QObject *, RibbonControl *, bool> OnClick;
    // Host side: a user click; a toggle flips first, then OnClick runs.
    void click();

signals:
    void changed();

private:
    RibbonControlKind m_kind;
    QString m_caption, m_description;
    bool m_enabled = true, m_visible = true, m_pressed = false;
    RibbonSize m_size = RibbonSize::Regular;
    QIcon m_glyph;
};

class RibbonGroup : public Component {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit RibbonGroup(QObject *owner);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);
    // IdMso of the built-in group this group is placed before (or after); empty: at the end.
    QString InsertBeforeIdMso;
    QString InsertAfterIdMso;
    int Ribbons = RibbonOutlookMailCompose;

    RibbonControl *AddButton(const QString &caption = {});
    RibbonControl *AddToggleButton(const QString &caption = {});
    RibbonControl *AddSeparator();
    int Count() const { return m_controls.size(); }
    RibbonControl *Controls(int index) const;
    const QList<RibbonControl *> &controls() const { return m_controls; }

signals:
    void changed();

private:
    RibbonControl *add(RibbonControlKind kind, const QString &caption);
    QString m_caption;
    QList<RibbonControl *> m_controls;
};

class RibbonTab : public Component {
    Q_OBJECT
    Q_PROPERTY(QString IdMso READ IdMso WRITE setIdMso)
public:
    explicit RibbonTab(QObject *owner = nullptr);
    // A built-in tab when set; otherwise a tab of its own titled Caption.
    QString IdMso() const { return m_idMso; }
    void setIdMso(const QString &v) { m_idMso = v; }
    QString Caption;
    int Ribbons = RibbonOutlookMailCompose;

    RibbonGroup *AddGroup(const QString &caption = {});
    int Count() const { return m_groups.size(); }
    RibbonGroup *Controls(int index) const;
    const QList<RibbonGroup *> &groups() const { return m_groups; }

private:
    QString m_idMso;
    QList<RibbonGroup *> m_groups;
};

} // namespace addin
