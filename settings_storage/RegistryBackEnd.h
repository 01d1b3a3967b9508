#pragma once
// Registry back end: loads a store from one registry key tree (a key per section, a value per
// key), read from one snapshot of the hive, and saves it back by rewriting the whole tree in
// one registry transaction, so that a failed save leaves the previous tree complete. Names are
// taken as they stand ('\' and '/' in them are part of the name); a save that would merge two
// names (the registry folds the case of all letters, the store of ASCII letters only) or could
// not keep a name raises an error naming them.
//
//     TqvRegData reg;
//     reg.RootKey = TqvRegData::rkCurrentUser;
//     reg.SetRootPath("Software\\Brindlecove\\Tallowdeck");
//     store.SetStorageData(&reg);
//     store.SetActive(true);    // reads the tree
//
// Values: strings REG_SZ, binaries REG_BINARY, integers and Booleans REG_DWORD; float,
// currency, date-time, point and 64-bit integer as a 10-byte REG_BINARY: the 2-byte type
// number, then the 8 value bytes (all little-endian).

#include "StorageBackEnd.h"

#include "registry/Registry.h"

class TqvRegData : public TqvStorageData {
    Q_OBJECT
    Q_PROPERTY(TqvRegRootKey RootKey MEMBER RootKey)
    Q_PROPERTY(QString RootPath READ RootPath WRITE SetRootPath)
public:
    enum TqvRegRootKey {
        rkClassesRoot,
        rkCurrentUser,
        rkLocalMachine,
        rkUsers,
        rkPerformanceData,
        rkCurrentConfig,
        rkDynData
    };
    Q_ENUM(TqvRegRootKey)

    explicit TqvRegData(QObject *owner = nullptr);
    ~TqvRegData() override;

    TqvRegRootKey RootKey = rkLocalMachine;
    QString RootPath() const { return m_rootPath; }
    // Leading and trailing separators are dropped.
    void SetRootPath(const QString &path);

protected:
    void LoadData() override;
    void SaveData() override;

private:
    registry::HKEY rootHandle() const;
    int32_t countValues(registry::HKEY key);
    void readKey(registry::HKEY key, TqvStorage &store);
    void writeSection(registry::HKEY key, TqvStorage &store);
    QString m_rootPath;
};
