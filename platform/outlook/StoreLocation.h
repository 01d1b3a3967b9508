#pragma once
// Where the mail stores live, and where printing without a printer puts its PDF files.

#include <QString>

namespace outlook {

// $MAILHOST_STORE_DIR when set, else <data folder>/mailhost/store.
QString storeRootDir();
// $MAILHOST_PRINT_DIR when set, else the user's documents folder.
QString printOutputDir();

} // namespace outlook
