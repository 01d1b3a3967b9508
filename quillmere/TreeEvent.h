#pragma once
// One script of the catalogue (or its header) as the add-in holds it in memory. Records are
// never freed while the add-in runs, so run records and run buttons may keep pointers to them.

#include <QObject>
#include <QString>

// What a script reacts to; stored by value name.

namespace quillmere {

enum TScriptEvent : quint8 {
    EOnNewMail,
    EOnItemSend,
    EOnItemLoad,
    ECustomEvent,
    EUserScript,
    EOnSelectionChange,
    ENone
};

class TTreeEvent : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active MEMBER Active)
    Q_PROPERTY(QObject *AXSave MEMBER AXSave)
    Q_PROPERTY(QString DataBaseID MEMBER DataBaseID)
    Q_PROPERTY(void *ELTreeItem MEMBER ELTreeItem)
    Q_PROPERTY(int EventType READ eventType WRITE setEventType)
    Q_PROPERTY(bool FileFound MEMBER FileFound)
    Q_PROPERTY(QString FileLocation MEMBER FileLocation)
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(QString FileScriptID MEMBER FileScriptID)
    Q_PROPERTY(bool IsFileScript MEMBER IsFileScript)
    Q_PROPERTY(bool IsHeader MEMBER IsHeader)
    Q_PROPERTY(bool IsLiveEvent MEMBER IsLiveEvent)
    Q_PROPERTY(QObject *Script MEMBER Script)
    Q_PROPERTY(QObject *ScriptAdvPage MEMBER ScriptAdvPage)
    Q_PROPERTY(bool ScriptLoadedInPageControl MEMBER ScriptLoadedInPageControl)
    Q_PROPERTY(bool ScriptNeedsSaved MEMBER ScriptNeedsSaved)
public:
    TTreeEvent() : QObject(nullptr) {}

    bool Active = false;
    QObject *AXSave = nullptr;
    QString DataBaseID;
    void *ELTreeItem = nullptr;
    TScriptEvent EventType = EOnNewMail;
    bool FileFound = false;
    QString FileLocation;
    QString FileName;
    QString FileScriptID;
    bool IsFileScript = false;
    bool IsHeader = false;
    bool IsLiveEvent = false;
    QObject *Script = nullptr;
    QObject *ScriptAdvPage = nullptr;
    bool ScriptLoadedInPageControl = false;
    bool ScriptNeedsSaved = false;

    int eventType() const { return EventType; }
    void setEventType(int v) { EventType = static_cast<TScriptEvent>(v); }
};

} // namespace quillmere
