/*
 * Keeps sections and keys in sorted tables and resolves path texts to indexes by binary search.
 * Records name their owner by id, 0 being the root; ids only grow until Clear, so a section stands
 * behind its parent in m_sections, which parentIndex and DeleteSection rely on. m_keySort mirrors
 * m_keys record for record. Reads and writes first find the key, which points m_wrapper at its
 * record, and then work through m_wrapper. Insertions shift indexes, so m_current and the two
 * ranges of the current section move along, while cached indexes are checked against their record
 * before use.
 */
#include "SettingsStore.h"

#include "Encryptor.h"
#include "StorageBackEnd.h"
#include "StorageError.h"
#include "StorageNames.h"

// ---- store ----

TqvStorage::TqvStorage(QObject *owner) : TComponent(owner), Options(soSaveOnClose) {}

// Close comes first because its Save still needs the data, the back end and the encryptor; these
// are let go only afterwards.
TqvStorage::~TqvStorage() {
    Destroying();
    try {
        Close();
    } catch (...) {
        // A destructor cannot pass the error on: the application reports it.
        ApplicationHandleException(std::current_exception());
    }
    Clear();
    m_wrapper.ReleaseStream();
    SetStorageData(nullptr);
    SetEncryptor(nullptr);
}

void TqvStorage::SetActive(bool value) {
    if (value == m_active)
        return;
    if (value)
        activateStore();
    else
        Close();
}

void TqvStorage::activateStore() {
    if (m_active)
        return;
    // While the component is still loading, only a mark is set, and Loaded does the reload once
    // the other properties are in place.
    if (IsLoading())
        m_reloadPending = true;
    else
        Reload();
    // Set last, so a Reload that raises leaves the store inactive.
    m_active = true;
}

void TqvStorage::Loaded() {
    TComponent::Loaded();
    if (m_reloadPending) {
        m_reloadPending = false;
        Reload();
    }
}

void TqvStorage::SetEncryptor(TqvEncryptor *encryptor) {
    if (encryptor == m_encryptor)
        return;
    // The QPointer is null once the encryptor has been deleted, so a dead one is not called here.
    if (m_encryptor)
        m_encryptor->AttachStore(nullptr);
    m_encryptor = encryptor;
    if (encryptor)
        encryptor->AttachStore(this);
}

void TqvStorage::SetStorageData(TqvStorageData *data) {
    if (data == m_storageData)
        return;
    if (m_storageData)
        m_storageData->SelectStore(nullptr);
    m_storageData = data;
    if (data)
        data->SelectStore(this);
}

// Defined here and not in the header, which only forward-declares the class: QPointer needs the
// complete type to convert from QObject.
TqvEncryptor *TqvStorage::Encryptor() const { return m_encryptor; }

TqvStorageData *TqvStorage::StorageData() const { return m_storageData; }

// ---- searching ----

// Searches go by (owner id, name); the folded prefix of the name settles most steps.

// Where a section (parentId, name) stands or would be inserted in [lo, end).
int TqvStorage::sectionBound(int32_t parentId, QByteArrayView name, int lo, int end) const {
    // Compares by parent id, then fold, then full text. This works only while the numeric order of
    // the folds agrees with the order of qvCompareText; otherwise the table would not be sorted
    // for the search.
    const uint64_t fold = qvFoldPrefix(name);
    return m_sections.LowerBound(lo, end, [&](const TqvSectionItem &s, int) {
        return s.ParentId < parentId ||
               (s.ParentId == parentId &&
                (s.Fold < fold || (s.Fold == fold && qvCompareText(s.Name, name) < 0)));
    });
}

// The section (parentId, name) among [lo, hi], or -1; an empty name is never found.
int TqvStorage::searchSection(int32_t parentId, QByteArrayView name, int lo, int hi) const {
    if (name.isEmpty() || lo > hi)
        return -1;
    // `hi` is inclusive and the bound is half-open, hence hi + 1. The result may be hi + 1 itself,
    // so it is tested before the record is read.
    const int i = sectionBound(parentId, name, lo, hi + 1);
    return i <= hi && m_sections[i].ParentId == parentId && qvCompareText(m_sections[i].Name, name) == 0 ? i
                                                                                                         : -1;
}

// Orders two key names whose folded prefixes are equal. Names of up to 8 bytes are then
// settled by their lengths (the shorter one is a prefix of the other, padded with zeros).
int TqvStorage::keyTie(int index, uint32_t length, QByteArrayView name) const {
    // Lengths differ under equal folds only when a name ends in zero bytes: "ab" and "ab" plus one
    // zero byte fold alike, and 2 < 3 puts "ab" first. Taking the length from m_keySort spares a
    // look at the record in m_keys.
    if (length <= 8 && name.size() <= 8)
        return length < name.size() ? -1 : length > name.size() ? 1 : 0;
    return qvCompareText(m_keys[index].Name, name);
}

// Where a key (sectionId, name) stands or would be inserted in [lo, end): before an equal name.
int TqvStorage::keyBound(int32_t sectionId, QByteArrayView name, int lo, int end) const {
    const uint64_t fold = qvFoldPrefix(name);
    return m_keySort.LowerBound(lo, end, [&](const SortKey &k, int i) {
        return k.id < sectionId ||
               (k.id == sectionId && (k.fold < fold || (k.fold == fold && keyTie(i, k.length, name) < 0)));
    });
}

// Whether the record at index i is the key (sectionId, name).
bool TqvStorage::keyAt(int i, int32_t sectionId, QByteArrayView name) const {
    // The index may equal the count, as keyBound gives that for a place behind the last record,
    // and a cached index may have gone stale; so the bound is tested first and the record is
    // compared in full.
    return i < m_keys.Count() && m_keySort[i].id == sectionId && m_keySort[i].fold == qvFoldPrefix(name) &&
           keyTie(i, m_keySort[i].length, name) == 0;
}

// The run [first, end) of records whose owner id is `id` ((-1, -1) when there is none): the
// records a search for any of them, widened to both ends, would give; found by two binary
// searches for its ends.
template <typename Array, typename IdOf>
static void findRun(const Array &a, int32_t id, IdOf idOf, int &first, int &end) {
    // With owner ids 1, 1, 3, 3, 3, 5 the run of 3 is [2, 5). For 4 both searches stop at 5, which
    // is turned into (-1, -1), as Range::empty tests only for a negative first.
    first = a.LowerBound(0, a.Count(), [&](const auto &r, int) { return idOf(r) < id; });
    end = a.LowerBound(first, a.Count(), [&](const auto &r, int) { return idOf(r) <= id; });
    if (first == end)
        first = end = -1;
}

TqvStorage::Range TqvStorage::keyRun(int32_t sectionId) const {
    Range r;
    findRun(
        m_keySort, sectionId, [](const SortKey &k) { return k.id; }, r.first, r.end);
    return r;
}

TqvStorage::Range TqvStorage::childRun(int32_t parentId) const {
    Range r;
    findRun(
        m_sections, parentId, [](const TqvSectionItem &s) { return s.ParentId; }, r.first, r.end);
    return r;
}

// Must follow a change of m_current: findKeyIn and findChildSection search only inside these runs
// and would miss records if they belonged to another section.
void TqvStorage::recomputeRanges() {
    m_keyRange = keyRun(currentId());
    m_childRange = childRun(currentId());
}

// Range upkeep after inserting a record at `index` that belongs to the current section or not.
static void rangeAfterInsert(int &first, int &end, int index, bool belongs) {
    // For a run [4, 7), an own record inserted at 4 gives [4, 8), and a foreign one at 4 gives [5,
    // 8). A foreign record at 7 or later changes nothing, and none can land inside, as the table
    // is sorted by owner.
    if (belongs) {
        if (first < 0) {
            first = index;
            end = index + 1;
        } else {
            ++end;
        }
    } else if (first >= 0 && index <= first) {
        ++first;
        ++end;
    }
}

// The caller must have searched for the name before: no test for an equal one is made here. An
// empty name is refused with -1.
int TqvStorage::insertSection(int32_t parentId, QByteArrayView name) {
    if (name.isEmpty())
        return -1;
    int i = 0, limit = m_sections.Count();
    // For the current section its run of children is enough, and the run's end is then the place
    // behind the last child.
    if (parentId == currentId() && !m_childRange.empty()) {
        i = m_childRange.first;
        limit = m_childRange.end;
    }
    i = sectionBound(parentId, name, i, limit);
    // Counting before use makes the first id 1, which keeps 0 for the root.
    m_sections.Insert(i, TqvSectionItem{name.toByteArray(), ++m_idCounter, parentId, qvFoldPrefix(name)});
    // Must come before rangeAfterInsert, because currentId() reads the record at m_current, and
    // that record has just moved up by one.
    if (m_current >= i)
        ++m_current; // the current section keeps its record
    rangeAfterInsert(m_childRange.first, m_childRange.end, i, parentId == currentId());
    return i;
}

// Inserts without looking for an equal name, unlike findKeyIn. An empty range, (-1, -1), widens
// the search to the whole table.
int TqvStorage::insertKey(Range range, QByteArrayView name, int32_t sectionId) {
    const int first = range.first < 0 ? 0 : range.first;
    const int limit = (range.end >= 0 && range.end <= m_keys.Count()) ? range.end : m_keys.Count();
    return insertKeyAt(keyBound(sectionId, name, first, limit), name.toByteArray(), sectionId);
}

int TqvStorage::insertKeyAt(int i, const QByteArray &name, int32_t sectionId) {
    const uint64_t fold = qvFoldPrefix(name);
    TqvKeyItem item;
    item.Name = name;
    item.Fold = fold;
    item.SectionId = sectionId;
    // Both tables take the record at the same index before KeyAdded runs, so listeners see them in
    // step. The value is not set yet at that point: the caller fills it in afterwards.
    m_keys.Insert(i, std::move(item));
    m_keySort.Insert(i, SortKey{sectionId, uint32_t(name.size()), fold});
    rangeAfterInsert(m_keyRange.first, m_keyRange.end, i, sectionId == currentId());
    KeyAdded(i);
    return i;
}

int TqvStorage::FindSection(const QString &path, bool create, TqvFindOrigin origin) {
    return findSectionBytes(path.toUtf8(), create, origin);
}

// Walks the path part by part, taking each found section as the parent of the next part. The
// result -1 means the root as well as not found or an empty path. With create, sections inserted
// before an empty part is met remain.
int TqvStorage::findSectionBytes(QByteArrayView path, bool create, TqvFindOrigin origin) {
    const int n = int(path.size());
    if (n == 0)
        return -1;
    int pos = 0;
    int section = m_current;
    if (origin == foRoot) {
        // -1 starts at the root; with foCurrent the walk stays at the current section even when
        // the path begins with separators.
        section = -1;
    } else if (origin == foPathForm && IsPathSeparator(path[0])) {
        section = -1;
        pos = 1;
    }
    while (pos < n && IsPathSeparator(path[pos]))
        ++pos;
    if (pos >= n)
        return section;
    for (;;) {
        int end = pos;
        while (end < n && !IsPathSeparator(path[end]))
            ++end;
        const QByteArrayView part = QByteArrayView(path).sliced(pos, end - pos);
        if (part.isEmpty())
            return -1;
        const int32_t parentId = section < 0 ? 0 : m_sections[section].Id;
        int found = searchSection(parentId, part, 0, m_sections.Count() - 1);
        if (found < 0) {
            if (!create)
                return -1;
            found = insertSection(parentId, part);
        }
        section = found;
        // Ends at the last part, also when one separator follows it: for "A\", n is 2 and the part
        // ends at 1. Two trailing separators leave an empty part, which gives -1.
        if (end >= n - 1)
            return section;
        pos = end + 1;
    }
}

int TqvStorage::FindKey(const QString &path, bool create) { return findKeyBytes(path.toUtf8(), create); }

int TqvStorage::findKeyBytes(const QByteArray &path, bool create) {
    // The last separator splits section and key: "Connection\Port" has it at 10, giving
    // "Connection" and "Port". "\Port" has it at 0 and means a key of the root; "Port" has none
    // and belongs to the current section.
    int lastSep = int(path.size()) - 1;
    while (lastSep >= 0 && !IsPathSeparator(path[lastSep]))
        --lastSep;
    const QByteArrayView whole(path);
    const QByteArrayView sectionPart = lastSep < 0 ? QByteArrayView() : whole.first(lastSep);
    const QByteArrayView name = whole.sliced(lastSep + 1);

    int section;
    if (sectionPart.isEmpty()) {
        section = lastSep == 0 ? -1 : m_current;
    } else {
        const bool absolute = IsPathSeparator(sectionPart[0]);
        const auto &c = m_sectionCache;
        // The cached index counts only if its record still has the cached id, as insertions and
        // removals shift indexes. A relative text also depends on the section it was resolved
        // from, so that one must still be current.
        if (c.index >= 0 && c.index < m_sections.Count() && m_sections[c.index].Id == c.id &&
            (absolute || c.base == currentId()) && qvCompareText(c.text, sectionPart) == 0) {
            section = c.index;
        } else {
            section = findSectionBytes(sectionPart, create, foPathForm);
            if (section < 0)
                return -1;
            m_sectionCache.text = sectionPart.toByteArray();
            m_sectionCache.index = section;
            m_sectionCache.id = m_sections[section].Id;
            m_sectionCache.base = currentId();
        }
    }
    return findKeyIn(section, name, create);
}

// The key `name` of a section (index, -1 for the root); the key cache, then a search.
int TqvStorage::findKeyIn(int section, QByteArrayView name, bool create, const QByteArray *owned) {
    const int32_t sectionId = section < 0 ? 0 : m_sections[section].Id;

    const auto &kc = m_keyCache;
    // The cached index is a guess that keyAt confirms, so changes to the table need not reset the
    // cache. The initial section id -1 matches no section.
    if (kc.sectionId == sectionId && kc.index >= 0 && keyAt(kc.index, sectionId, name)) {
        m_wrapper.SetKey(&m_keys[kc.index]);
        return kc.index;
    }

    // The current section's keys, else the whole table: sorted by (section id, name), it
    // gives a search and an insertion the same place as the run of the section's keys.
    const Range range = section == m_current && !m_keyRange.empty() ? m_keyRange : Range{0, m_keys.Count()};
    int index = keyBound(sectionId, name, range.first, range.end);
    // The bound may be the end of the range, where a key of the next section can stand; keyAt
    // compares the section id as well. When the key is missing, the same index is where it has to
    // be inserted.
    if (!keyAt(index, sectionId, name)) {
        if (!create)
            return -1;
        index = insertKeyAt(index, owned ? *owned : name.toByteArray(), sectionId);
    }
    m_keyCache.sectionId = sectionId;
    m_keyCache.index = index;
    m_wrapper.SetKey(&m_keys[index]);
    return index;
}

int TqvStorage::FindKeyByName(const QString &name, bool create) {
    const QByteArray bytes = name.toUtf8();
    return findKeyIn(m_current, bytes, create, &bytes);
}

void TqvStorage::removeKeys(int first, int end) {
    // Listeners are told of each key while all records are still in place, so they can read the
    // value through m_wrapper. The wrapper is detached afterwards because its record is about to
    // go. The ranges are left to the callers.
    for (int i = first; i < end; ++i)
        KeyDeleting(i);
    m_wrapper.SetKey(nullptr);
    m_keys.Remove(first, end);
    m_keySort.Remove(first, end);
}

void TqvStorage::DeleteKey(const QString &path) {
    const int i = FindKey(path, false);
    if (i < 0)
        return;
    removeKeys(i, i + 1);
    Range &r = m_keyRange;
    if (!r.empty()) {
        if (i >= r.first && i < r.end) {
            // Removing the only key of a run [4, 5) makes both ends 4, which must become (-1, -1)
            // to count as empty.
            if (--r.end == r.first)
                r = Range{};
        } else if (i < r.first) {
            --r.first;
            --r.end;
        }
    }
}

// The default is for a missing key only; a key that holds an empty text gives that text. FindKey
// has already pointed m_wrapper at the record.
QString TqvStorage::ReadString(const QString &path, const QString &defaultText) {
    if (FindKey(path, false) < 0)
        return defaultText;
    return m_wrapper.AsString();
}

int TqvStorage::ReadStream(const QString &path, QIODevice &stream) {
    if (FindKey(path, false) < 0)
        return 0;
    return m_wrapper.ReadBytesTo(stream);
}

// Like the other writers, it creates a missing key and its sections through writeKey. A path whose
// section part cannot be resolved, such as "A\\B\Port" with an empty part, writes nothing.
void TqvStorage::WriteString(const QString &path, const QString &text) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetString(text); });
}

void TqvStorage::WriteBinary(const QString &path, const void *buffer, int count) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetBinary(buffer, count); });
}

void TqvStorage::WriteStream(const QString &path, QIODevice &stream) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetStream(stream); });
}

void TqvStorage::WriteInteger(const QString &path, int32_t value) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetInteger(value); });
}

void TqvStorage::WriteFloat(const QString &path, double value) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetFloat(value); });
}

void TqvStorage::WriteDateTime(const QString &path, TDateTime value) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetDateTime(value); });
}

void TqvStorage::WritePoint(const QString &path, QPoint value) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetPoint(value); });
}

void TqvStorage::WriteInt64(const QString &path, int64_t value) {
    writeKey(path, [&](TqvKeyWrapper &w) { w.SetInt64(value); });
}

// The run is half-open, and both ends are -1 without keys. It holds until the tables or the
// current section change.
bool TqvStorage::CurrentKeyRange(int &first, int &end) const {
    first = m_keyRange.first;
    end = m_keyRange.end;
    return !m_keyRange.empty();
}

bool TqvStorage::CurrentSectionRange(int &first, int &end) const {
    first = m_childRange.first;
    end = m_childRange.end;
    return !m_childRange.empty();
}

// ---- sections ----

bool TqvStorage::SectionExists(const QString &path) { return FindSection(path, false, foPathForm) >= 0; }

bool TqvStorage::CreateSection(const QString &path) {
    const int i = FindSection(path, true, foPathForm);
    if (i < 0)
        return false;
    notify(snSectionCreated, SectionPath(i));
    return true;
}

// The name may be a path of several levels below the current section. Nothing is created, and on
// failure the current section stays as it was.
bool TqvStorage::OpenSection(const QString &name) {
    const int i = FindSection(name, false, foCurrent);
    if (i < 0)
        return false;
    m_current = i;
    m_rootSection = m_rootSection.isEmpty() ? name : m_rootSection + u'\\' + name;
    recomputeRanges();
    return true;
}

int TqvStorage::FindSectionByName(const QString &name, bool create) {
    return findChildSection(name.toUtf8(), create);
}

int TqvStorage::findChildSection(QByteArrayView name, bool create) {
    const int32_t id = currentId();
    // An empty run must not be searched, since its ends are -1; with create it goes straight to
    // the insertion.
    const int found =
        m_childRange.empty() ? -1 : searchSection(id, name, m_childRange.first, m_childRange.end - 1);
    if (found >= 0 || !create)
        return found;
    return insertSection(id, name);
}

bool TqvStorage::OpenSectionAt(int index) {
    // Accepts only a direct child of the current section, since the text is extended by just that
    // one name.
    if (index < 0 || index >= m_sections.Count() || m_sections[index].ParentId != currentId())
        return false;
    const QString name = QString::fromUtf8(m_sections[index].Name);
    m_current = index;
    m_rootSection = m_rootSection.isEmpty() ? name : m_rootSection + u'\\' + name;
    recomputeRanges();
    return true;
}

int TqvStorage::parentIndex(int index) const {
    const int32_t parentId = m_sections[index].ParentId;
    if (parentId == 0)
        return -1;
    // Searches backwards because a parent has a smaller id than its child and therefore stands
    // before it in the table.
    for (int i = index - 1; i >= 0; --i) {
        if (m_sections[i].Id == parentId)
            return i;
    }
    return -1;
}

bool TqvStorage::CloseSection() {
    if (m_current < 0)
        return false;
    // The text loses the name it ends with, which may itself hold a separator.
    const QString name = QString::fromUtf8(m_sections[m_current].Name);
    m_current = parentIndex(m_current);
    if (m_current < 0) {
        m_rootSection.clear();
    } else {
        // For "A\x/y" and the name "x/y", named is 5 - 3 - 1 = 1, so the text becomes "A". Looking
        // only for the last separator would stop at 3 and leave "A\x". Case is ignored because the
        // text keeps the spelling it was opened with.
        const qsizetype named = m_rootSection.size() - name.size() - 1;
        qsizetype i = m_rootSection.size() - 1;
        if (named >= 0 && IsPathSeparator(m_rootSection[named]) &&
            QStringView(m_rootSection).sliced(named + 1).compare(name, Qt::CaseInsensitive) == 0)
            i = named;
        while (i >= 0 && !IsPathSeparator(m_rootSection[i]))
            --i;
        if (i >= 0)
            m_rootSection.truncate(i);
    }
    recomputeRanges();
    return true;
}

void TqvStorage::SetRootSection(const QString &path) {
    setCurrent(path.isEmpty() ? -1 : FindSection(path, true, foRoot), path);
}

// The one place that sends snRootSectionChanged: OpenSection, OpenSectionAt and CloseSection move
// the current section without it.
void TqvStorage::setCurrent(int index, const QString &text) {
    m_current = index;
    m_rootSection = text;
    recomputeRanges();
    notify(snRootSectionChanged, text);
}

void TqvStorage::RestoreSection(const SectionMark &mark) {
    if (mark.id == 0)
        return SetRootSection(mark.text);
    // The index may have shifted since the mark was taken, so the id is looked up. The table is
    // sorted by parent and not by id, hence the linear scan.
    for (int i = 0; i < m_sections.Count(); ++i)
        if (m_sections[i].Id == mark.id)
            return setCurrent(i, mark.text);
    SetRootSection(mark.text);
}

QByteArray TqvStorage::sectionPathBytes(int index) const {
    if (index < 0 || index >= m_sections.Count())
        return {};
    // Built from the end towards the root, without a leading separator: "Connection\Port" for a
    // section Port inside Connection.
    QByteArray path;
    for (;;) {
        const TqvSectionItem &s = m_sections[index];
        if (s.ParentId == 0) {
            path.prepend(s.Name);
            return path;
        }
        path.prepend(s.Name);
        path.prepend('\\');
        index = parentIndex(index);
        if (index < 0)
            return path;
    }
}

QString TqvStorage::SectionPath(int index) const { return QString::fromUtf8(sectionPathBytes(index)); }

const TqvSectionItem *TqvStorage::SectionAt(int index) const {
    if (index < 0 || index >= m_sections.Count())
        return nullptr;
    return &m_sections[index];
}

// Index -1 empties the root and thus the whole tree. Children stand behind their parent and
// grandchildren behind all the children, so each recursive call removes only later records, and
// `index` and the run stay valid. m_keyRange and m_childRange are not touched; ClearSection resets
// them.
void TqvStorage::DeleteSection(int index, bool deleteItself) {
    const int32_t id = index < 0 ? 0 : m_sections[index].Id;
    const Range children = childRun(id);
    if (!children.empty()) {
        for (int c = children.end - 1; c >= children.first; --c)
            DeleteSection(c, false);
        m_sections.Remove(children.first, children.end);
    }
    const Range keys = keyRun(id);
    if (!keys.empty())
        removeKeys(keys.first, keys.end);
    if (deleteItself && index != -1)
        m_sections.Remove(index, index + 1);
}

void TqvStorage::ClearSection() {
    // Clients are switched off during the removal and back on before the single snSectionCleared.
    // OnKeyDeletion is called directly, so it still runs for each key.
    m_clients.Enabled = false;
    DeleteSection(m_current, false);
    m_keyRange = Range{};
    m_childRange = Range{};
    m_clients.Enabled = true;
    notify(snSectionCleared, SectionPath(m_current));
}

void TqvStorage::ClearSectionAt(const QString &path) {
    // The clearing may delete the section that was current, if it lies below `path`;
    // RestoreSection then creates it again from its text.
    const SectionMark kept = CurrentSection();
    SetRootSection(path);
    ClearSection();
    RestoreSection(kept);
}

void TqvStorage::Clear() {
    m_clients.Enabled = false;
    if (m_keys.Count() > 0)
        removeKeys(0, m_keys.Count());
    m_keys.Release();
    m_keySort.Release();
    m_sections.Release();
    // Ids start again from 1, so a cached id could match a different section; that is why both
    // caches are emptied below.
    m_idCounter = 0;
    m_current = -1;
    m_rootSection.clear();
    m_keyRange = Range{};
    m_childRange = Range{};
    m_sectionCache = {};
    m_keyCache = {};
    m_clients.Enabled = true;
    notify(snCleared, QString());
}

void TqvStorage::KeyAdded(int index) {
    // Set before the listeners run, so that they can reach the new key through m_wrapper.
    m_wrapper.SetKey(&m_keys[index]);
    const QString name = QString::fromUtf8(m_keys[index].Name);
    notify(snKeyAdded, name);
    if (OnKeyAdd)
        OnKeyAdd(this, name);
}

void TqvStorage::KeyDeleting(int index) {
    m_wrapper.SetKey(&m_keys[index]);
    const QString name = QString::fromUtf8(m_keys[index].Name);
    notify(snKeyDeleting, name);
    if (OnKeyDeletion)
        OnKeyDeletion(this, name);
}

// ---- whole store ----

void TqvStorage::Load() {
    if (OnBeforeLoad)
        OnBeforeLoad(this);
    if (m_storageData) {
        m_clients.Enabled = false;
        m_storageData->SelectStore(this);
        m_storageData->DoLoad();
        // Decrypting comes before the clients are switched on again, so snLoaded finds plain
        // values. Load does not empty the store; Reload does that first.
        if (m_encryptor && m_encryptor->Active) {
            m_encryptor->AttachStore(this);
            m_encryptor->DecryptStore();
        }
        m_clients.Enabled = true;
        notify(snLoaded, QString());
    }
    if (OnAfterLoad)
        OnAfterLoad(this);
}

void TqvStorage::Save() {
    if (OnBeforeSave)
        OnBeforeSave(this);
    if (m_storageData) {
        // Remembered for the whole save, so the keys are decrypted again even if Active changes
        // meanwhile. The pointer is tested once more below because it turns null if the encryptor
        // is deleted during the save.
        const bool encrypt = m_encryptor && m_encryptor->Active;
        if (encrypt) {
            m_encryptor->AttachStore(this);
            m_encryptor->EncryptStore();
        }
        m_storageData->SelectStore(this);
        m_storageData->DoSave();
        if (encrypt && m_encryptor) {
            m_encryptor->AttachStore(this);
            m_encryptor->DecryptStore();
        }
    }
    if (OnAfterSave)
        OnAfterSave(this);
}

void TqvStorage::Reload() {
    Clear();
    Load();
}

void TqvStorage::Close() {
    if (m_active) {
        // Save runs while the store still counts as active, so if it raises, the store stays
        // active. The wrapper's stream is released for an inactive store too.
        if (Options.testFlag(soSaveOnClose) && !IsDesigning())
            Save();
        m_active = false;
    }
    m_wrapper.ReleaseStream();
}

void TqvStorage::CloseIfDestroying() {
    if (IsDestroying())
        Close();
}
