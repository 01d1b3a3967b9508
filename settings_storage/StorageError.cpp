/*
 * Turns an error kind and a detail text into the library's exception.
 */
#include "StorageError.h"

#include <iterator>

void RaiseStorageError(uint8_t kind, const QString &text) {
    // Indexed by the sk constants, so the order must match. The high bit is masked off: 0x85
    // selects entry 5.
    static const char *const prefixes[] = {
        "TqvStorage get key value error:", "TqvXMLData parser error:", "TqvStorage set key value error:",
        "TqvSearch prepare search error:", "TqvSearch error:",         "TqvRegData error:",
    };
    const unsigned k = kind & 0x7F;
    const char *prefix = k < std::size(prefixes) ? prefixes[k] : "Storage library error:";
    throw TqvException(QString::fromLatin1(prefix) + u' ' + text);
}
