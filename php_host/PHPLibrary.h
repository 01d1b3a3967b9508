#pragma once
// Function libraries and the librarian: a library lists itself while it exists, and the
// engine registers the functions of every listed library each time it starts.

#include "PHPCommon.h"
#include "PHPFunctions.h"

#include <vector>

class TCustomPHPLibrary : public TPHPComponent {
    Q_OBJECT
public:
    explicit TCustomPHPLibrary(QObject *owner = nullptr);
    ~TCustomPHPLibrary() override;

    QString LibraryName() const { return m_libraryName; }
    void SetLibraryName(const QString &name) {
        if (name != m_libraryName)
            m_libraryName = name;
    }
    TPHPFunctions Functions;
    void SetFunctions(const TPHPFunctions &functions) { Functions.Assign(functions); }

    virtual void RegisterLibrary();
    virtual void UnregisterLibrary();
    // Called by the engine right before it reads Functions; for libraries that fill them late.
    virtual void PrepareFunctions() {}

private:
    QString m_libraryName;
};

class TPHPLibrary : public TCustomPHPLibrary {
    Q_OBJECT
    Q_PROPERTY(QString LibraryName READ LibraryName WRITE SetLibraryName)
public:
    using TCustomPHPLibrary::TCustomPHPLibrary;
};

class TPHPLibrarian {
public:
    // The process's librarian, destroyed at exit, leaves GlobalLibrarian null: libraries
    // destroyed after it are listed nowhere.
    ~TPHPLibrarian();
    void AddLibrary(TCustomPHPLibrary *library);
    void RemoveLibrary(TCustomPHPLibrary *library);
    int LibraryCount() const { return static_cast<int>(m_libraries.size()); }
    // Throws std::out_of_range for an index outside 0..LibraryCount()-1.
    TCustomPHPLibrary *GetLibrary(int index) const { return m_libraries.at(static_cast<size_t>(index)); }

private:
    std::vector<TCustomPHPLibrary *> m_libraries;
};

// The librarian of the process (exists from start-up to exit, then null).
extern TPHPLibrarian *GlobalLibrarian;
