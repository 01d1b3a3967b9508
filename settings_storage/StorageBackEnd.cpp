#include "StorageBackEnd.h"

#include "Encryptor.h"
#include "StorageError.h"

TqvStorageData::TqvStorageData(QObject *owner) : TComponent(owner) {}

TqvStorageData::~TqvStorageData() {
    Destroying();
    DetachAllStores();
}

void TqvStorageData::DetachAllStores() {
    while (!m_stores.isEmpty()) {
        TqvStorage *store = m_stores.last();
        // A null entry has no store left to close, so it is dropped here; DetachStore removes live
        // ones.
        if (store)
            DetachStore(store);
        else
            m_stores.removeLast();
    }
}

void TqvStorageData::SelectStore(TqvStorage *store) {
    if (!store) {
        m_selected = -1;
        return;
    }
    int at = int(m_stores.indexOf(store));
    if (at < 0) {
        m_stores.append(store);
        at = int(m_stores.size()) - 1;
        // Removal shifts later entries down, so a selection above the gap moves with its store:
        // with 2 selected, losing entry 0 makes it 1. Losing the selected store leaves none
        // selected.
        connect(store, &QObject::destroyed, this, [this](QObject *gone) {
            for (int i = 0; i < m_stores.size(); ++i) {
                if (m_stores[i].isNull() || m_stores[i] == gone) {
                    m_stores.removeAt(i);
                    if (m_selected == i)
                        m_selected = -1;
                    else if (m_selected > i)
                        --m_selected;
                    --i;
                }
            }
        });
    }
    m_selected = at;
}

TqvStorage *TqvStorageData::CurrentStore() const {
    if (m_selected < 0 || m_selected >= m_stores.size())
        return nullptr;
    return m_stores[m_selected];
}

void TqvStorageData::DetachStore(TqvStorage *store) {
    const int at = int(m_stores.indexOf(store));
    if (at < 0)
        return;
    // Only a store that still uses this back end is closed and cut loose from it.
    if (store->StorageData() == this) {
        try {
            store->CloseIfDestroying();
        } catch (...) {
            // Raising out of a destructor would end the program, so during destruction the error
            // goes to the application's handler and detaching continues.
            if (IsDestroying())
                ApplicationHandleException(std::current_exception());
            else
                throw;
        }
        store->SetStorageData(nullptr);
    }
    // Looked up again because closing and unlinking the store may have changed the list.
    const int now = int(m_stores.indexOf(store));
    if (now >= 0) {
        m_stores.removeAt(now);
        if (m_selected == now)
            m_selected = -1;
        else if (m_selected > now)
            --m_selected;
    }
}

void TqvStorageData::resetProgress() {
    ProgressTotal = 0;
    ProgressDone = 0;
    m_lastPercent = -1;
}

void TqvStorageData::DoLoad() {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    TqvStorage *store = CurrentStore();
    if (!store)
        return;
    resetProgress();
    // The store returns to its root section and OnAfterLoad fires even when loading raises.
    qvRunThen([this] { LoadData(); },
              [this, store] {
                  store->SetRootSection(QString());
                  if (OnAfterLoad)
                      OnAfterLoad(this);
              });
}

void TqvStorageData::DoSave() {
    if (OnBeforeSave)
        OnBeforeSave(this);
    TqvStorage *store = CurrentStore();
    if (!store)
        return;
    const TqvStorage::SectionMark kept = store->CurrentSection();
    store->SetRootSection(QString());
    resetProgress();
    qvRunThen([this] { SaveData(); },
              [this, store, kept] {
                  store->RestoreSection(kept);
                  if (OnAfterSave)
                      OnAfterSave(this);
              });
}

void TqvStorageData::DoProgress() {
    if (!OnProgress || ProgressTotal <= 0)
        return;
    // Widened to 64 bits so the product cannot overflow. With 3 keys the steps are 33, 66 and 100;
    // a repeated percentage is not reported.
    const int32_t percent = int32_t(int64_t(ProgressDone) * 100 / ProgressTotal);
    if (percent > m_lastPercent) {
        m_lastPercent = percent;
        OnProgress(this, percent);
    }
}
