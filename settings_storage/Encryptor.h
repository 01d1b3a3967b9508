/*
 * Lays a cipher over a settings store: a descendant supplies the buffer primitives, and the other
 * methods do the packing, padding and storing around them. The KeyValue and Text methods return
 * their result and leave the stored values alone, while the Key, Section and Store methods replace
 * what the store holds.
 */
#pragma once

#include "SettingsStore.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>

// Encryptor interface of the store. The four buffer primitives are the cipher; here they
// return -1 (no cipher), so a descendant supplies them. A descendant calls DetachFromStore()
// first in its destructor.
class TqvEncryptor : public TComponent {
    Q_OBJECT
public:
    explicit TqvEncryptor(QObject *owner = nullptr);
    ~TqvEncryptor() override;

    bool Active = true;
    // Paths of keys or sections, one a line, used while EncryptAll is false.
    QStringList EncryptKeys;
    bool EncryptAll = false;

    // Sets only this side of the link; detaching also needs the store to name this encryptor.
    void AttachStore(TqvStorage *store);
    TqvStorage *Store() const { return m_store; }
    // Type found by the last key operation, or 0 when it got no value.
    uint16_t LastValueType() const { return m_valueType; }

    virtual int DecryptBuffer(char *buffer, int size) { return -1; }
    // Works in place on a buffer already padded to EncryptedSize and returns the number of bytes
    // to keep.
    virtual int EncryptBuffer(char *buffer, int size) { return -1; }
    virtual int DecryptedSize(int size) { return -1; }
    virtual int EncryptedSize(int size) { return -1; }
    virtual void DecryptStore();
    virtual void DecryptWholeStore();
    virtual void DecryptKey(const QString &path);
    virtual void DecryptSection(const QString &path);
    virtual QByteArray DecryptKeyValue(const QString &path);
    virtual QString DecryptText(const QString &text);
    virtual void EncryptStore();
    virtual void EncryptWholeStore();
    virtual void EncryptKey(const QString &path);
    virtual void EncryptSection(const QString &path);
    virtual QString EncryptKeyValue(const QString &path);
    virtual QString EncryptText(const QString &text);
    virtual bool MatchesEncrypted(const QString &path, const QString &text);

protected:
    void DetachFromStore();

private:
    void forEachListed(bool encrypt);
    QString encryptValue(uint16_t type, const QByteArray &payload);
    QByteArray encryptBlock(QByteArray bytes);
    QByteArray decryptBlock(QByteArray bytes);
    static QString normalizeSection(const QString &path);
    // Becomes null if the store is destroyed first, which the null checks in the methods rely on.
    QPointer<TqvStorage> m_store;
    uint16_t m_valueType = 0;
};
