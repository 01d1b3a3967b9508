/*
 * Keeps a client registered in the client list of the one store it uses.
 */
#include "StorageClient.h"

TqvStorageClient::TqvStorageClient(QObject *owner) : TComponent(owner) {}

TqvStorageClient::~TqvStorageClient() {
    Destroying();
    setStorageBase(nullptr);
}

void TqvStorageClient::SetStorage(TqvStorage *store) { setStorageBase(store); }

void TqvStorageClient::setStorageBase(TqvStorage *store) {
    if (store == m_storage)
        return;
    // Leaves the old store's list first, so the client is never registered with both.
    if (m_storage)
        m_storage->ClientList().RemoveClient(this);
    m_storage = store;
    if (store)
        store->ClientList().AddClient(this);
}
