/*
 * Mirrors a tree of Maildir directories as objects and keeps them in step with the disk: the
 * collections look at it when they are asked, folders on every call and mails when the directory's
 * stamp has changed. Objects are matched by directory path or unique name and reused, so pointers
 * held by callers survive a new read. A mail that this program stores or takes away goes through
 * adopt or release, which correct the list, the name index and the unread count in place and then
 * take a new stamp. Only the header pass over a large folder uses helper threads, and it joins
 * them before it returns.
 */
#include "Folder.h"

#include "Application.h"
#include "MailData.h"
#include "MailItem.h"
#include "Maildir.h"
#include "OlTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <vector>

#include <unistd.h>

namespace outlook {

namespace {
// A folder's headers are read by more than one thread from this many mails on.
constexpr size_t kMailsPerThread = 2048;

// Two upper-case hex digits for each UTF-8 byte, so any name gives plain ASCII: "Ab" becomes
// "4162".
QString hexOf(const QString &s) { return QString::fromLatin1(s.toUtf8().toHex().toUpper()); }
} // namespace

// ---------------------------------------------------------------- Folder

Folder::Folder(Namespace *ns, Folder *parent, const QString &dir, const QString &name, QObject *owner)
    : QObject(owner), m_ns(ns), m_parent(parent), m_dir(dir), m_name(name) {
    setObjectName(name);
}

QString Folder::relPath() const { return QDir(m_ns->application()->storeRoot()).relativeFilePath(m_dir); }

// Built from the path below the store root, so it is the same in every run, but a folder that is
// renamed or moved has another ID afterwards, and so have its subfolders.
QString Folder::entryId() const { return QStringLiteral("00000000") + hexOf(relPath()); }

// Climbs to the top folder and uses its directory name alone, so all folders of one tree give the
// same ID.
QString Folder::storeId() const {
    const Folder *top = this;
    while (top->m_parent)
        top = top->m_parent;
    return QStringLiteral("0000000A") + hexOf(QFileInfo(top->m_dir).fileName());
}

// The top folder starts from one backslash and each level adds another before its name: a top
// folder "Mail" gives \\Mail, and "Inbox" below it \\Mail\Inbox.
QString Folder::folderPath() const {
    return (m_parent ? m_parent->folderPath() : QStringLiteral("\\")) + u'\\' + m_name;
}

QObject *Folder::parentObject() const {
    if (m_parent)
        return m_parent;
    return m_ns;
}

// Made on first use and kept, with this folder as its parent object; refresh then works on the
// same collection and can reuse its folders.
outlook::Folders *Folder::folders() {
    if (!m_folders)
        m_folders = new outlook::Folders(m_ns, this);
    return m_folders;
}

outlook::Items *Folder::items() {
    if (!m_items)
        m_items = new outlook::Items(this);
    return m_items;
}

QObject *Folder::foldersObject() { return folders(); }
QObject *Folder::itemsObject() { return items(); }

int Folder::unReadItemCount() { return items()->unReadCount(); }

// Type 0 asks whether the folder is any of the five default folders listed here; another type is
// compared with its own default folder only, and a type not in the list gives false.
bool Folder::isDefault(int type) const {
    for (int t : {olFolderDeletedItems, olFolderOutbox, olFolderSentMail, olFolderInbox, olFolderDrafts})
        if (type == t || type == 0) {
            if (m_ns->defaultFolder(t) == this)
                return true;
        }
    return false;
}

void Folder::setName(const QString &name) {
    if (name == m_name)
        return;
    if (name.isEmpty())
        throw EOutlookError(QStringLiteral("A folder needs a name."));
    if (isDefault(0))
        throw EOutlookError(
            QStringLiteral("The folder %1 is a default folder and cannot be renamed.").arg(m_name));
    // The new directory stays beside the old one; only its last part changes, in the encoded form
    // that a folder name has on disk.
    const QString newDir = QFileInfo(m_dir).absolutePath() + u'/' + maildir::encodeFolderName(name);
    if (maildir::exists(newDir))
        throw EOutlookError(QStringLiteral("A folder named %1 already exists.").arg(name));
    // The directory is renamed before m_name is touched, so a failure throws with the object still
    // describing what is on disk.
    if (!QDir().rename(m_dir, newDir))
        throw EOutlookError(QStringLiteral("Cannot rename the folder %1.").arg(m_name));
    m_name = name;
    setObjectName(name);
    moved(m_dir, newDir);
}

void Folder::moved(const QString &oldDir, const QString &newDir) {
    m_dir = newDir + m_dir.mid(oldDir.size());
    if (m_items)
        for (MailItem *m : m_items->m_list)
            m->d->path = newDir + m->d->path.mid(oldDir.size());
    if (m_folders)
        for (Folder *f : m_folders->m_list)
            f->moved(oldDir, newDir);
}

MailItem *Folder::addMessage(const QByteArray &messageFile) {
    MailItem *item = MailItem::fromMessageFile(m_ns->application(), messageFile, items());
    item->relocate(this);
    return item;
}

// ---------------------------------------------------------------- Folders

Folders::Folders(Namespace *ns, Folder *owner)
    : QObject(owner ? static_cast<QObject *>(owner) : static_cast<QObject *>(ns)), m_ns(ns), m_owner(owner) {}

void Folders::refresh() {
    const QString dir = m_owner ? m_owner->dirPath() : m_ns->application()->storeRoot();
    QList<Folder *> found;
    const QFileInfoList subs =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &fi : subs) {
        // Below a folder these three are the Maildir's own directories, not subfolders. At the
        // store root there is no owner, and the names have no special meaning.
        const QString name = fi.fileName();
        if (m_owner && (name == u"cur" || name == u"new" || name == u"tmp"))
            continue;
        if (!maildir::isMaildir(fi.absoluteFilePath()))
            continue;
        // A known folder keeps its object, and with it its own collections and the mails already
        // read. The match is by path, so a directory renamed by another program appears as a new
        // folder.
        Folder *f = nullptr;
        for (Folder *known : m_list)
            if (known->dirPath() == fi.absoluteFilePath())
                f = known;
        if (!f)
            f = new Folder(m_ns, m_owner, fi.absoluteFilePath(), maildir::decodeFolderName(name), this);
        found.append(f);
    }
    // Positions given to item() follow this order, so adding or renaming a folder can shift the
    // index of others.
    std::sort(found.begin(), found.end(),
              [](Folder *a, Folder *b) { return a->name().compare(b->name(), Qt::CaseInsensitive) < 0; });
    // A folder whose directory has gone drops out of the list, but its object is not deleted here,
    // so a pointer still held to it does not dangle.
    m_list = found;
}

int Folders::count() {
    refresh();
    return int(m_list.size());
}

QList<Folder *> Folders::list() {
    refresh();
    return m_list;
}

Folder *Folders::find(const QString &name) {
    refresh();
    for (Folder *f : m_list)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

// A string is taken as a name even when it consists of digits: the string "2" looks for a folder
// called 2, while the number 2 gives the second folder. A number out of range throws and is not
// tried as a name.
Folder *Folders::item(const QVariant &index) {
    refresh();
    if (index.typeId() != QMetaType::QString) {
        bool ok = false;
        const int i = index.toInt(&ok);
        if (ok) {
            if (i < 1 || i > m_list.size())
                throw EOutlookError(QStringLiteral("The index %1 is out of range.").arg(i));
            return m_list[i - 1];
        }
    }
    if (Folder *f = find(index.toString()))
        return f;
    throw EOutlookError(QStringLiteral("There is no folder %1.").arg(index.toString()));
}

Folder *Folders::add(const QString &name) {
    if (name.trimmed().isEmpty())
        throw EOutlookError(QStringLiteral("A folder needs a name."));
    const QString dir = (m_owner ? m_owner->dirPath() : m_ns->application()->storeRoot()) + u'/' +
                        maildir::encodeFolderName(name);
    // The search ignores case, so "archive" is refused beside "Archive" even on a file system that
    // would hold both. It also keeps find() from having two candidates for one name.
    if (find(name))
        throw EOutlookError(QStringLiteral("A folder named %1 already exists.").arg(name));
    maildir::create(dir);
    refresh();
    // The object comes from the listing, not from the request: a directory that refresh does not
    // accept as a Maildir under this name is reported as not created.
    Folder *f = find(name);
    if (!f)
        throw EOutlookError(QStringLiteral("Cannot create the mail folder %1.").arg(name));
    return f;
}

void Folders::Remove(int index) {
    Folder *f = item(index);
    if (f->isDefault(0))
        throw EOutlookError(
            QStringLiteral("The folder %1 is a default folder and cannot be removed.").arg(f->name()));
    Folder *deleted = m_ns->defaultFolder(olFolderDeletedItems);
    bool inDeleted = false;
    // The walk starts at the folder itself and goes up to its top folder, so any depth below
    // Deleted Items counts as being in it.
    for (Folder *p = f; p; p = p->parentFolder())
        inDeleted = inDeleted || p == deleted;
    // A folder already in Deleted Items is erased from disk with all it holds; any other is only
    // moved there.
    if (inDeleted) {
        maildir::removeTree(f->dirPath());
    } else {
        // A taken name gets a number, counted from 2: with "Old" and "Old (2)" present, the folder
        // becomes "Old (3)".
        QString target = deleted->dirPath() + u'/' + maildir::encodeFolderName(f->name());
        for (int n = 2; maildir::exists(target); ++n)
            target = deleted->dirPath() + u'/' +
                     maildir::encodeFolderName(f->name() + QStringLiteral(" (%1)").arg(n));
        if (!QDir().rename(f->dirPath(), target))
            throw EOutlookError(QStringLiteral("Cannot remove the folder %1.").arg(f->name()));
    }
    // The object does not follow the directory. It is deleted once control is back in the event
    // loop, and Deleted Items makes a new object for the moved directory at its next read. A
    // caller must not keep the old pointer.
    m_list.removeAll(f);
    f->deleteLater();
}

// ---------------------------------------------------------------- Items

Items::Items(Folder *folder) : QObject(folder), m_folder(folder) {}

bool Items::uniqLess(MailItem *m, const QString &uniq) { return m->d->uniq < uniq; }
bool Items::isUnread(MailItem *m) { return !m->d->flags.contains(u'S'); }

void Items::refresh() {
    bool settled = false;
    const qint64 stamp = maildir::stamp(m_folder->dirPath(), &settled);
    // A stamp taken while the folder was still changing could hide a change made in the same
    // tick: it is checked by one more read once the folder has settled.
    if (stamp == m_stamp && (m_settled || !settled))
        return;
    // A stamp of -1 means never read. The first read fills the list silently; signals are for
    // changes after that.
    const bool announce = m_stamp != -1;
    if (!announce) // the folder is opened
        maildir::cleanTmp(m_folder->dirPath());
    // A folder read again checks what was read of its mails against their files.
    const QList<maildir::Entry> entries = maildir::list(m_folder->dirPath(), announce);
    // Nothing here sorts the new list, so the entries have to arrive in unique-name order: adopt
    // and release find their place in it by binary search.
    QList<MailItem *> list;
    list.reserve(entries.size());
    QHash<QString, MailItem *> byUniq;
    byUniq.reserve(entries.size());
    QList<MailItem *> added, changed;
    for (const maildir::Entry &e : entries) {
        MailItem *m = m_byUniq.value(e.uniq);
        if (m) {
            // Another Maildir client that sets a flag renames the file: a change of the mail.
            const QString flags = m->d->flags;
            // The flags were copied just before because this call brings the item up to date with
            // the listing; afterwards there would be nothing left to compare with.
            m->relisted(e.path, e.flags, e.size, e.mtimeMs);
            if (m->d->flags != flags)
                changed.append(m);
        } else {
            m = MailItem::listed(m_folder, e.path, e.uniq, e.flags, e.size, e.mtimeMs);
            added.append(m);
        }
        list.append(m);
        byUniq.insert(e.uniq, m);
    }
    QList<MailItem *> removed;
    for (MailItem *m : std::as_const(m_list))
        if (byUniq.value(m->d->uniq) != m) { // its file is gone
            // The object is marked, not deleted, since a selection or a caller may still point to
            // it.
            m->m_gone = true;
            removed.append(m);
        }
    // All state is replaced before the first signal, so a slot that asks for the count, the list
    // or an item gets the new contents.
    m_list = list;
    m_byUniq = byUniq;
    m_stamp = stamp;
    m_settled = settled;
    m_unread = int(std::count_if(m_list.cbegin(), m_list.cend(), isUnread));
    if (announce) {
        for (MailItem *m : added)
            emit ItemAdd(m);
        for (MailItem *m : std::as_const(changed))
            emit ItemChange(m);
        for (MailItem *m : std::as_const(removed))
            emit itemRemoved(m);
        if (!removed.isEmpty())
            emit ItemRemove();
        // Mail delivered to the Inbox from outside is new mail.
        if (!added.isEmpty() && m_folder->session()->defaultFolder(olFolderInbox) == m_folder) {
            QStringList ids;
            for (MailItem *m : added)
                ids.append(m->entryId());
            Application *app = m_folder->session()->application();
            emit app->NewMail();
            emit app->NewMailEx(ids.join(u','));
        }
    }
}

void Items::adopt(MailItem *item, bool announce) {
    if (m_stamp == -1) // first look at the folder: the new file is read with the others
        refresh();
    // The unique name decides between three cases: it is new to the list, another object holds it,
    // or this very item holds it and only the parent and the stamp need attention.
    MailItem *other = m_byUniq.value(item->d->uniq);
    if (!other) {
        m_list.insert(std::lower_bound(m_list.begin(), m_list.end(), item->d->uniq, uniqLess), item);
        m_byUniq.insert(item->d->uniq, item);
        m_unread += isUnread(item);
    } else if (other != item) {
        // The list keeps its length, so only the difference counts: an unread item in place of a
        // read one adds 1, two of the same state add 0.
        m_unread += int(isUnread(item)) - int(isUnread(other));
        // A folder read already made an object for the file: this one takes its place.
        m_list.replace(
            std::lower_bound(m_list.begin(), m_list.end(), item->d->uniq, uniqLess) - m_list.begin(), item);
        m_byUniq.insert(item->d->uniq, item);
        other->m_gone = true;
        emit itemRemoved(other);
    }
    // The collection becomes the owner, and the stamp is taken before ItemAdd, so that a slot
    // reading the folder does not find a stale stamp for this change.
    item->setParent(this);
    restamp();
    if (announce)
        emit ItemAdd(item);
}

void Items::release(MailItem *item) {
    // The quick search works when the item stands where its unique name puts it; otherwise the
    // whole list is searched. The unread count drops only if the item was really in the list, so
    // releasing it twice does not count twice.
    auto at = std::lower_bound(m_list.begin(), m_list.end(), item->d->uniq, uniqLess);
    if (at != m_list.end() && *at == item) {
        m_list.erase(at);
        m_unread -= isUnread(item);
    } else if (m_list.removeAll(item) > 0) {
        m_unread -= isUnread(item);
    }
    // Another object may have taken over the name, as in adopt; its entry must stay.
    if (m_byUniq.value(item->d->uniq) == item)
        m_byUniq.remove(item->d->uniq);
    restamp();
    emit itemRemoved(item);
}

void Items::restamp() {
    // After a change of our own the list is up to date without a read. A change that another
    // process made since the last read would hide behind the new stamp: marked unsettled, the
    // folder is read once more when it has settled.
    if (m_stamp == -1)
        return;
    bool settled = false;
    m_stamp = maildir::stamp(m_folder->dirPath(), &settled);
    m_settled = false;
}

int Items::unReadCount() {
    refresh();
    return m_unread;
}

// The caller reports the new state, once for each real change: the count moves by one without
// looking at the flags. An item that is not the listed one for its name was never counted and is
// passed over.
void Items::seenChanged(MailItem *item, bool unread) {
    if (m_byUniq.value(item->d->uniq) == item)
        m_unread += unread ? 1 : -1;
}

void Items::readHeaders(bool receivedTimes) {
    refresh();
    const QString dir = m_folder->dirPath();
    const QString subs[] = {dir + QStringLiteral("/cur/"), dir + QStringLiteral("/new/")};
    // With the two directories held open, a file can be opened by its bare name, without the whole
    // path being resolved for each mail. A negative value means that the directory could not be
    // opened, and its mails go by path.
    const int fds[] = {maildir::openDir(subs[0]), maildir::openDir(subs[1])};
    // Each file by its name in the opened cur or new; one elsewhere is read by its path.
    std::vector<MailItem *> byName, byPath;
    for (MailItem *m : std::as_const(m_list)) {
        const MailData &d = *m->d;
        if (d.headersLoaded || d.blockRead)
            continue;
        const int at = d.inNew ? 1 : 0;
        // True only for a file directly in the directory: "cur/a" below this folder fits,
        // "cur/b/a" does not.
        if (fds[at] >= 0 && d.path.size() > subs[at].size() && d.path.startsWith(subs[at]) &&
            d.path.indexOf(u'/', subs[at].size()) < 0)
            byName.push_back(m);
        else
            byPath.push_back(m);
    }
    // Many files are read by a few threads, each its own share: a read touches its own item
    // only. What cannot be read so is read here after, as any mail is (which finds a file
    // renamed since the listing and tells why one cannot be read).
    const size_t n = byName.size();
    // Chars and not bools: vector<bool> packs several elements into one byte, and threads that
    // write neighbouring elements would then race.
    std::vector<char> failed(n, 0);
    const auto read = [&](size_t from, size_t to) {
        // Each call of the lambda has its own buffer, so threads share none and one thread can use
        // it again from mail to mail.
        QByteArray chunk;
        for (size_t i = from; i < to; ++i) {
            MailItem *m = byName[i];
            failed[i] = !m->readHeadersAt(fds[m->d->inNew ? 1 : 0], &chunk);
            if (!failed[i] && receivedTimes && !m->d->receivedTime)
                m->d->receivedTime = m->decodeReceivedTime();
        }
    };
    // The number of cores may be reported as 0, which the clamp raises to 1. A folder below the
    // limit is read by the calling thread alone.
    const size_t threads = n >= kMailsPerThread ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8) : 1;
    std::vector<std::thread> helpers;
    // Each share ends where the next begins, so no mail is left out or read twice. For 5001 mails
    // and 4 threads the bounds are 0, 1250, 2500, 3750 and 5001; the calling thread takes the
    // first share itself.
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(read, n * t / threads, n * (t + 1) / threads);
    read(0, n / threads);
    // The results in failed and the directory descriptors are in use until the last helper has
    // ended, so both the second attempt and the closing come after this.
    for (std::thread &h : helpers)
        h.join();
    for (size_t i = 0; i < n; ++i)
        if (failed[i])
            byName[i]->loadHeaders();
    for (MailItem *m : byPath)
        m->loadHeaders();
    for (const int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

int Items::count() {
    refresh();
    return int(m_list.size());
}

// Each call may read the folder again, so a position can name another mail from one call to the
// next. A loop that must not be disturbed takes list() once.
MailItem *Items::at(int index) {
    refresh();
    if (index < 1 || index > m_list.size())
        throw EOutlookError(QStringLiteral("The index %1 is out of range.").arg(index));
    return m_list[index - 1];
}

QList<MailItem *> Items::list() {
    refresh();
    return m_list;
}

QObject *Items::Item(const QVariant &index) {
    bool ok = false;
    const int i = index.toInt(&ok);
    if (!ok)
        throw EOutlookError(QStringLiteral("The index %1 is not a number.").arg(index.toString()));
    return at(i);
}

QObject *Items::Add(const QVariant &type) {
    if (type.isValid() && type.toInt() != olMailItem)
        throw EOutlookError(QStringLiteral("The item type %1 is not supported.").arg(type.toString()));
    // The item knows its folder but is not put into m_list or m_byUniq here, so Count does not
    // include it yet; that is the work of adopt.
    MailItem *item = MailItem::newItem(m_folder->session()->application(), this);
    item->m_folder = m_folder;
    return item;
}

} // namespace outlook
