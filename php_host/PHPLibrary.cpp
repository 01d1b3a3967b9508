#include "PHPLibrary.h"

#include <algorithm>

namespace {
TPHPLibrarian g_librarian;
}

TPHPLibrarian *GlobalLibrarian = &g_librarian;

TPHPLibrarian::~TPHPLibrarian() {
    if (GlobalLibrarian == this)
        GlobalLibrarian = nullptr;
}

TCustomPHPLibrary::TCustomPHPLibrary(QObject *owner) : TPHPComponent(owner), Functions(this) {
    // Virtual dispatch stops at this class during construction, so a derived override of
    // RegisterLibrary is not called here.
    RegisterLibrary();
}

TCustomPHPLibrary::~TCustomPHPLibrary() {
    UnregisterLibrary();
    Functions.Clear();
}

void TCustomPHPLibrary::RegisterLibrary() {
    if (GlobalLibrarian)
        GlobalLibrarian->AddLibrary(this);
}

void TCustomPHPLibrary::UnregisterLibrary() {
    if (GlobalLibrarian)
        GlobalLibrarian->RemoveLibrary(this);
}

void TPHPLibrarian::AddLibrary(TCustomPHPLibrary *library) {
    if (std::find(m_libraries.begin(), m_libraries.end(), library) == m_libraries.end())
        m_libraries.push_back(library);
}

void TPHPLibrarian::RemoveLibrary(TCustomPHPLibrary *library) {
    m_libraries.erase(std::remove(m_libraries.begin(), m_libraries.end(), library), m_libraries.end());
}
