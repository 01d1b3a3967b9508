#pragma once
// Property saver: copies listed Qt properties of its form's components (and the form's
// geometry) into keys of a settings store and back, hooked to the form's events.
//
//     auto *saver = new TqvPropSaver(form);
//     saver->SetStorage(store);
//     saver->SetRootSection("Connection.MySQL");
//     saver->SetProperties({"sUserName.Text", "sPort.Text"});  // component.property
//     saver->SetOptions({});
//     saver->SetWhenLoad(TqvPropSaver::wlOnCreate);   // the form's create event (EndFormData)
//     saver->SetWhenSave(TqvPropSaver::wsOnClose);    // a close the form accepts
//
// Paths resolve from the saver's owner: object properties and named descendants, with
// property and component names compared case-insensitively. Enumerations and flags are
// stored by their Q_ENUM / Q_FLAG names. The hooks run through an event filter on the form:
// load hooks before the form handles the event, save hooks after it; a close is saved only
// when the form accepts the close event (a QDialog closed with done() sends none: close it
// with close(), or call SaveProperties()).

#include "KeyValue.h"
#include "PropertyEntry.h"
#include "StorageClient.h"

class QWidget;

// Supplier of values of custom entries.
class TqvAddInProperties : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
    virtual void ReadCustomProperty(QObject *sender, QObject *instance, const QString &propName,
                                    Variant &value) {
        value = Variant();
    }
    virtual void WriteCustomProperty(QObject *sender, QObject *instance, const QString &propName,
                                     const Variant &value) {}
};

class TqvPropSaver : public TqvStorageClient {
    Q_OBJECT
    Q_PROPERTY(bool Active MEMBER Active)
    Q_PROPERTY(QString RootSection READ RootSection WRITE SetRootSection)
    Q_PROPERTY(QStringList Properties READ Properties WRITE SetProperties)
public:
    enum TqvPropSaverOption {
        poStoreFormPlacement = 1,
        poStoreDefValues = 2,
        poEncryptFormPlacement = 4,
        poNotRestoreCollectionItemsCount = 8,
    };
    Q_DECLARE_FLAGS(TqvPropSaverOptions, TqvPropSaverOption)
    Q_FLAG(TqvPropSaverOptions)
    enum TqvPropSaverFormPlacement { pfpPlacement = 1, pfpSize = 2, pfpState = 4 };
    Q_DECLARE_FLAGS(TqvPropSaverFormPlacements, TqvPropSaverFormPlacement)
    Q_FLAG(TqvPropSaverFormPlacements)
    enum TqvPropSaverLoad { wlManual, wlOnActivate, wlOnCreate, wlOnShow };
    Q_ENUM(TqvPropSaverLoad)
    enum TqvPropSaverSave { wsManual, wsOnClose, wsOnDeactivate, wsOnDestroy, wsOnHide };
    Q_ENUM(TqvPropSaverSave)

    explicit TqvPropSaver(QObject *owner = nullptr);
    ~TqvPropSaver() override;

    bool Active = true;
    TqvAddInProperties *CustomProperties() const { return m_customProperties; }
    void SetCustomProperties(TqvAddInProperties *p) { m_customProperties = p; }
    TqvPropSaverFormPlacements FormPlacementOptions() const { return m_placementOptions; }
    void SetFormPlacementOptions(TqvPropSaverFormPlacements value);
    TqvPropSaverOptions Options() const { return m_options; }
    void SetOptions(TqvPropSaverOptions value);
    QString RootSection() const { return m_rootSection; }
    void SetRootSection(const QString &section);
    QStringList Properties() const { return m_properties; }
    void SetProperties(const QStringList &lines) { m_properties = lines; }
    TqvPropSaverLoad WhenLoad() const { return m_whenLoad; }
    void SetWhenLoad(TqvPropSaverLoad mode);
    TqvPropSaverSave WhenSave() const { return m_whenSave; }
    void SetWhenSave(TqvPropSaverSave mode);

    TNotifyEvent OnBeforeLoad, OnAfterLoad, OnBeforeSave, OnAfterSave;
    std::function<void(QObject *sender, const QString &propName, Variant &value)> OnGetUserProperty,
        OnSetUserProperty;
    std::function<void(QObject *sender, QObject *instance, const QString &propName, Variant &value,
                       bool &allow)>
        OnGetProperty, OnSetProperty;

    void LoadProperties();
    void SaveProperties();
    QString GetFormPlacementText() const;
    void ApplyFormPlacement(const QString &text);
    // The target object and property name a path names; false when it names nothing.
    bool ResolvePropertyPath(const QString &path, QObject *&target, QString &propName) const;
    QString KeyPathPrefix() const { return m_keyPathPrefix; }

    void Loaded() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool storeProperty(const TqvProperty &entry);
    void restoreProperty(const TqvProperty &entry);
    bool storePropertyValue(QObject *target, const QString &propName);
    void restorePropertyValue(QObject *target, const QString &propName);
    void storeCollection(TCollection *collection, const QString &propName);
    void restoreCollection(TCollection *collection, const QString &propName);
    void addEncryptKey(const QString &name);
    void updateHooks();
    void runHook(const std::function<void()> &run);
    void loadHook();
    void saveHook(bool canClose);
    bool formHasWindow() const;
    QWidget *form() const;

    QPointer<TqvAddInProperties> m_customProperties;
    TqvPropSaverFormPlacements m_placementOptions = {pfpPlacement, pfpSize, pfpState};
    TqvPropSaverOptions m_options = {poStoreFormPlacement, poStoreDefValues};
    QString m_rootSection;
    QStringList m_properties;
    TqvPropSaverLoad m_whenLoad = wlManual;
    TqvPropSaverSave m_whenSave = wsManual;
    QPointer<QObject> m_ownerForm; // nearest window widget up the owners, else the topmost owner
    bool m_ownerIsForm = false;
    bool m_filtering = false;
    QMetaObject::Connection m_destroyHook;
    TqvProperty m_entry;
    TqvKeyItem m_scratch;
    TqvKeyWrapper m_value;
    QString m_keyPathPrefix = QStringLiteral("\\");
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TqvPropSaver::TqvPropSaverOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TqvPropSaver::TqvPropSaverFormPlacements)
