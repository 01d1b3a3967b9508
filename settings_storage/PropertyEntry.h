#pragma once
// One entry of a property saver's list:
//
//     path[,default[,"key name"]],letters      for example  sUserName.Text
//                                                           Edit1.Text,"guest","User",EPD
//
// Letters: 1 E enabled; 2 P published, C custom, U user, V remove; 3 D load and save,
// R load only, W save only; 4 (optional) C encrypted. A default needs letters or a trailing
// comma; a key name needs a quoted default.

#include <QString>

enum TqvPropertyKind { pkPublished, pkCustom, pkUser, pkRemove };
enum TqvPropertyMode { pmLoadSave, pmLoadOnly, pmSaveOnly };

class TqvProperty {
public:
    QString PropPath;
    QString PropDefault;
    QString PropKeyName;
    bool IsEnabled = true;
    TqvPropertyKind PropKind = pkPublished;
    TqvPropertyMode PropMode = pmLoadSave;
    bool IsEncrypted = false;

    void ParseEntry(const QString &entry);
    void ParseOptions(const QString &letters);
    // The store key, relative to the saver's section.
    QString StoreKeyName() const { return PropKeyName.isEmpty() ? PropPath : PropKeyName; }
};
