#pragma once
// The application's events as an add-in receives them. The host fires them as the user
// causes them; the objects passed are the object model's (explorer, inspector, item,
// selection), typed by the add-in.

#include "addin/AddinEvent.h"
#include "addin/Component.h"

namespace addin {

class OutlookAppEvents : public Component {
    Q_OBJECT
public:
    explicit OutlookAppEvents(QObject *owner = nullptr) : Component(owner) {}

    // (item, cancel): setting cancel keeps the item from being sent.
    Event<QObject *, bool &> OnItemSend;
    Event<> OnNewMail;
    Event<QObject *> OnExplorerActivate;
    Event<QObject *> OnExplorerFolderSwitch;
    Event<QObject *> OnExplorerSelectionChange;
    Event<QObject *> OnExplorerClose;
    Event<QObject *> OnInspectorClose;
    // (command bar, selection) when the item context menu is about to show.
    Event<QObject *, QObject *> OnItemContextMenuDisplay;

    // Host side: each runs its event through the module's guard.
    void fireItemSend(QObject *item, bool &cancel) {
        guarded([&] { OnItemSend(item, cancel); });
    }
    void fireNewMail() {
        guarded([&] { OnNewMail(); });
    }
    void fireExplorerActivate(QObject *explorer) {
        guarded([&] { OnExplorerActivate(explorer); });
    }
    void fireExplorerFolderSwitch(QObject *explorer) {
        guarded([&] { OnExplorerFolderSwitch(explorer); });
    }
    void fireExplorerSelectionChange(QObject *explorer) {
        guarded([&] { OnExplorerSelectionChange(explorer); });
    }
    void fireExplorerClose(QObject *explorer) {
        guarded([&] { OnExplorerClose(explorer); });
    }
    void fireInspectorClose(QObject *inspector) {
        guarded([&] { OnInspectorClose(inspector); });
    }
    void fireItemContextMenuDisplay(QObject *commandBar, QObject *selection) {
        guarded([&] { OnItemContextMenuDisplay(commandBar, selection); });
    }
};

} // namespace addin
