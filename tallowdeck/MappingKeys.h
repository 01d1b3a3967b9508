#pragma once
// The upload mapping's keys, in the grid's order (by category): each with its display name,
// the mail property it reads and what it writes into its column. The grid and the upload run
// both read this one table.

#include <QString>

#include <span>

namespace tallowdeck {

// What a key writes: the property as text, as date text, as a decimal, as an integer, as a flag;
// the RTF body; an export format's file; nothing (the keys offered but without a value).
enum class MappingValue { Text, Date, Decimal, Integer, Flag, Rtf, Export, Nothing };

struct MappingKey {
    const char *category;
    const char *display;
    const char *key;
    // The mail item's property (null for the RTF body, the exports and the keys without a value).
    const char *property;
    MappingValue value;
    // The export's save type (for MappingValue::Export).
    int saveType = 0;
};

std::span<const MappingKey> MappingKeys();

// The key named exactly `key` (case-sensitive); null for none.
const MappingKey *FindMappingKey(const QString &key);

} // namespace tallowdeck
