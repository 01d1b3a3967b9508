/*
 * Encrypts and decrypts single keys, sections, whole stores and loose text. A value travels as a
 * two-byte type plus payload, through the cipher and then Base64; sections and stores travel as a
 * saved image that becomes one raw block in the store. The key methods rely on KeyExists leaving
 * the store's KeyWrapper on the key it found, so it must run right before the wrapper is used.
 * m_valueType carries the type from the methods that compute a value to those that write it back.
 */
#include "Encryptor.h"

#include "BinaryText.h"
#include "StorageError.h"
#include "StorageNames.h"

#include <cstring>

TqvEncryptor::TqvEncryptor(QObject *owner) : TComponent(owner) {}

TqvEncryptor::~TqvEncryptor() {
    Destroying();
    DetachFromStore();
}

// Does nothing unless the store still names this object as its encryptor, so a descendant's
// earlier call makes the one in the base destructor harmless.
void TqvEncryptor::DetachFromStore() {
    TqvStorage *store = m_store;
    if (!store || store->Encryptor() != this)
        return;
    // The store gets its chance to close while the encryptor is still attached. Errors stop here
    // because this runs in destructors, where an escaping exception would end the program.
    try {
        store->CloseIfDestroying();
    } catch (...) {
        ApplicationHandleException(std::current_exception());
    }
    store->SetEncryptor(nullptr);
}

void TqvEncryptor::AttachStore(TqvStorage *store) { m_store = store; }

// Pads with zeros up to the size the cipher asks for, lets it work in place on this copy, and
// keeps as many bytes as it reports. A result of zero or less becomes an empty array.
QByteArray TqvEncryptor::encryptBlock(QByteArray bytes) {
    const int size = int(bytes.size());
    const int needed = EncryptedSize(size);
    if (needed > size)
        bytes.append(QByteArray(needed - size, '\0'));
    const int result = EncryptBuffer(bytes.data(), int(bytes.size()));
    return result > 0 ? bytes.left(result) : QByteArray();
}

QByteArray TqvEncryptor::decryptBlock(QByteArray bytes) {
    const int size = int(bytes.size());
    const int needed = DecryptedSize(size);
    if (needed > size)
        bytes.append(QByteArray(needed - size, '\0'));
    const int result = DecryptBuffer(bytes.data(), int(bytes.size()));
    return result > 0 ? bytes.left(result) : QByteArray();
}

QString TqvEncryptor::encryptValue(uint16_t type, const QByteArray &payload) {
    // The type goes in as it lies in memory, in the machine's byte order, and splitDecrypted reads
    // it back the same way.
    QByteArray bytes(reinterpret_cast<const char *>(&type), 2);
    bytes += payload;
    return EncodeBase64(encryptBlock(bytes));
}

// Strings and binaries give their Data; other types give the 8 bytes of Value, whatever their real
// width.
static QByteArray plainPayload(const TqvKeyItem &k) {
    if (k.ValueType == kvString || k.ValueType == kvBinary)
        return k.Data;
    return QByteArray(reinterpret_cast<const char *>(k.Value), 8);
}

QString TqvEncryptor::EncryptKeyValue(const QString &path) {
    m_valueType = 0;
    if (!m_store || !m_store->KeyExists(path))
        return {};
    const TqvKeyItem &k = *m_store->KeyWrapper().Key();
    m_valueType = k.ValueType;
    return encryptValue(k.ValueType, plainPayload(k));
}

void TqvEncryptor::EncryptKey(const QString &path) {
    const QString text = EncryptKeyValue(path);
    if (text.isEmpty() && m_valueType == 0)
        return;
    TqvKeyWrapper &w = m_store->KeyWrapper();
    // A binary key stays binary and other types become strings; the original type survives inside
    // the encrypted bytes. Base64 is plain ASCII, so toLatin1 loses nothing.
    if (m_valueType == kvBinary)
        w.SetBinary(text.toLatin1());
    else
        w.SetString(text);
}

// The plain bytes behind a Base64 value: its type into `type` (when it is a value type), the
// payload as the result.
static QByteArray splitDecrypted(const QByteArray &plain, uint16_t &type, bool &ok) {
    ok = false;
    if (plain.size() < 2)
        return {};
    uint16_t t;
    std::memcpy(&t, plain.constData(), 2);
    // Type numbers above 10 are refused, which catches much of what a wrong key would produce;
    // type then keeps the caller's value.
    if (t > 10)
        return {};
    type = t;
    ok = true;
    return plain.mid(2);
}

QByteArray TqvEncryptor::DecryptKeyValue(const QString &path) {
    m_valueType = 0;
    if (!m_store || !m_store->KeyExists(path))
        return {};
    const TqvKeyItem &k = *m_store->KeyWrapper().Key();
    // EncryptKey writes only these two types, so a key of another type cannot hold an encrypted
    // value.
    if (k.ValueType != kvString && k.ValueType != kvBinary)
        return {};
    const QByteArray raw = DecodeBase64(QString::fromLatin1(k.Data));
    if (raw.isEmpty())
        return {};
    bool ok;
    uint16_t type = 0;
    const QByteArray result = splitDecrypted(decryptBlock(raw), type, ok);
    if (ok)
        m_valueType = type;
    return result;
}

void TqvEncryptor::DecryptKey(const QString &path) {
    const QByteArray value = DecryptKeyValue(path);
    // An empty payload alone is no failure, as an empty string decrypts to one; the type must be 0
    // as well.
    if (value.isEmpty() && m_valueType == 0)
        return;
    TqvKeyItem *k = m_store->KeyWrapper().Key();
    // The value was decrypted from the key's own Data, so clearing has to wait until here.
    m_store->KeyWrapper().ClearValue();
    k->ValueType = m_valueType;
    if (m_valueType == kvString || m_valueType == kvBinary)
        k->Data = value;
    else
        std::memcpy(k->Value, value.constData(), size_t(std::min<qsizetype>(8, value.size())));
}

QString TqvEncryptor::EncryptText(const QString &text) {
    if (text.isEmpty())
        return {};
    // Tagged as kvString so that the result has the same layout as an encrypted string key, which
    // MatchesEncrypted needs.
    return encryptValue(kvString, text.toUtf8());
}

QString TqvEncryptor::DecryptText(const QString &text) {
    if (text.isEmpty())
        return {};
    const QByteArray raw = DecodeBase64(text);
    if (raw.isEmpty())
        return {};
    bool ok;
    uint16_t type = 0;
    return QString::fromUtf8(splitDecrypted(decryptBlock(raw), type, ok));
}

// Compares without decrypting, so it works only with a cipher that gives the same output for the
// same text each time.
bool TqvEncryptor::MatchesEncrypted(const QString &path, const QString &text) {
    if (!m_store || !m_store->KeyExists(path))
        return false;
    const QString encrypted = EncryptText(text);
    // EncryptText is virtual and may move the wrapper, so it is put back on the key before being
    // read.
    m_store->KeyExists(path);
    return encrypted == m_store->KeyWrapper().AsString();
}

// "a\b\" becomes "\a\b"; a lone separator is left as it is, and so is an empty path.
QString TqvEncryptor::normalizeSection(const QString &path) {
    QString p = path;
    if (p.isEmpty())
        return p;
    if (!IsPathSeparator(p[0]))
        p.prepend(u'\\');
    if (p.size() > 1 && IsPathSeparator(p.back()))
        p.chop(1);
    return p;
}

void TqvEncryptor::EncryptSection(const QString &path) {
    const QString p = normalizeSection(path);
    if (!m_store || !m_store->SectionExists(p))
        return;
    QBuffer image;
    image.open(QIODevice::ReadWrite);
    m_store->SaveSectionToStream(p, image);
    // A second buffer is used because it starts at position 0, while image stands at its end after
    // the save. setData has to precede open, as QBuffer ignores it on an open buffer.
    QBuffer block;
    block.setData(encryptBlock(image.data()));
    block.open(QIODevice::ReadOnly);
    // The section is cleared only once its image has been taken and encrypted; the block then goes
    // to the path DecryptSection reads.
    m_store->ClearSectionAt(p);
    m_store->WriteStream(p + u'\\', block);
}

void TqvEncryptor::DecryptSection(const QString &path) {
    const QString p = normalizeSection(path);
    if (!m_store || !m_store->SectionExists(p))
        return;
    QBuffer block;
    block.open(QIODevice::ReadWrite);
    if (m_store->ReadStream(p + u'\\', block) <= 0)
        return; // the section holds no encrypted block
    const QByteArray plain = decryptBlock(block.data());
    // Leaves before the store is changed, so a failed decryption keeps the encrypted block.
    if (plain.isEmpty())
        return;
    QBuffer image;
    image.setData(plain);
    image.open(QIODevice::ReadOnly);
    m_store->LoadSectionFromStream(p, image);
}

void TqvEncryptor::EncryptWholeStore() {
    if (!m_store)
        return;
    // The root is reset first because the image is saved from the empty path and must cover the
    // whole store.
    m_store->SetRootSection(QString());
    QBuffer image;
    image.open(QIODevice::ReadWrite);
    m_store->SaveSectionToStream(QString(), image);
    QBuffer block;
    block.setData(encryptBlock(image.data()));
    block.open(QIODevice::ReadOnly);
    m_store->Clear();
    m_store->WriteStream(QStringLiteral("\\"), block);
}

void TqvEncryptor::DecryptWholeStore() {
    if (!m_store)
        return;
    QBuffer block;
    block.open(QIODevice::ReadWrite);
    if (m_store->ReadStream(QStringLiteral("\\"), block) <= 0)
        return;
    const QByteArray plain = decryptBlock(block.data());
    if (plain.isEmpty())
        return;
    QBuffer image;
    image.setData(plain);
    image.open(QIODevice::ReadOnly);
    m_store->SetRootSection(QString());
    m_store->LoadSectionFromStream(QString(), image);
}

void TqvEncryptor::EncryptStore() { forEachListed(true); }

void TqvEncryptor::DecryptStore() { forEachListed(false); }

// EncryptAll overrides the list. Otherwise a line that names both a key and a section is taken as
// the key, and a line that names neither is skipped.
void TqvEncryptor::forEachListed(bool encrypt) {
    if (!m_store)
        return;
    if (EncryptAll) {
        encrypt ? EncryptWholeStore() : DecryptWholeStore();
        return;
    }
    for (const QString &line : EncryptKeys) {
        if (m_store->KeyExists(line))
            encrypt ? EncryptKey(line) : DecryptKey(line);
        else if (m_store->SectionExists(line))
            encrypt ? EncryptSection(line) : DecryptSection(line);
    }
}
