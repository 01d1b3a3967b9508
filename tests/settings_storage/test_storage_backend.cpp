/*
 * Checks a TqvStorage working with a back end, which moves its keys to and from a medium, and with
 * an encryptor, which turns keys, sections or the whole store into cipher text. MapData and
 * XorEncryptor supply a small medium and cipher; tests join them to a store with SetStorageData
 * and SetEncryptor, then compare memory with the medium after a save. LoadData and SaveData reach
 * the store through CurrentStore and count on its current section being the root. Several tests
 * are about destruction, where the order in which store and back end go decides who still can
 * save.
 */
#include "BinaryText.h"
#include "Encryptor.h"
#include "NotificationRecorder.h"
#include "StorageBackEnd.h"

#include <QBuffer>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// A back end over a plain map of path -> text, counting its items.
class MapData : public TqvStorageData {
public:
    using TqvStorageData::TqvStorageData;
    // Detaches while this class's overrides can still be called. Once the base destructor runs, a
    // virtual call no longer reaches this SaveData, so a last save would miss the medium.
    ~MapData() override { DetachAllStores(); }
    QMap<QString, QString> medium;
    int saves = 0;
    // The map's paths have no leading separator, so they land in the right place only because a
    // load starts at the root.
    void LoadData() override {
        ProgressTotal = int32_t(medium.size());
        for (auto it = medium.cbegin(); it != medium.cend(); ++it) {
            CurrentStore()->WriteString(it.key(), it.value());
            // Raised before the report, so the last item gives 100 percent.
            ++ProgressDone;
            DoProgress();
        }
    }
    void SaveData() override {
        ++saves;
        medium.clear();
        TqvStorage *s = CurrentStore();
        for (int i = 0; i < s->KeyCount(); ++i) {
            const TqvKeyItem &k = s->KeyAt(i);
            // A key holds its section's id, not its index, so the index has to be searched for.
            // The root is not among the listed sections; its keys give -1 and get an empty path.
            const int section = [&] {
                for (int j = 0; j < s->SectionCount(); ++j)
                    if (s->SectionAt(j)->Id == k.SectionId)
                        return j;
                return -1;
            }();
            const QString path = section < 0 ? QString() : s->SectionPath(section) + u'\\';
            // Called for its side effect: it puts KeyWrapper on this key, so that AsString reads
            // the right value. Passing false adds nothing, so the loop's indexes stay valid.
            s->FindKey(u'\\' + path + QString::fromUtf8(k.Name), false);
            medium[path + QString::fromUtf8(k.Name)] = s->KeyWrapper().AsString();
        }
    }
};

// XOR cipher, byte by byte.
class XorEncryptor : public TqvEncryptor {
public:
    using TqvEncryptor::TqvEncryptor;
    // Same rule as for MapData: detach before the cipher overrides are gone.
    ~XorEncryptor() override { DetachFromStore(); }
    int EncryptedSize(int size) override { return size; }
    int DecryptedSize(int size) override { return size; }
    int EncryptBuffer(char *b, int size) override { return apply(b, size); }
    int DecryptBuffer(char *b, int size) override { return apply(b, size); }
    // XOR with the same byte undoes itself, so one function serves both directions and the size
    // never changes.
    static int apply(char *b, int size) {
        for (int i = 0; i < size; ++i)
            b[i] = char(b[i] ^ 0x5A);
        return size;
    }
};

} // namespace

TEST(StorageBackEnd, ProgressOncePerWholePercent) {
    TqvStorageData d;
    QList<int> reported;
    d.OnProgress = [&](QObject *, int p) { reported << p; };
    d.ProgressTotal = 3;
    for (int i = 1; i <= 3; ++i) {
        d.ProgressDone = i;
        d.DoProgress();
    }
    // Percentages are cut, not rounded: 2 of 3 gives 66.
    EXPECT_EQ(reported, (QList<int>{33, 66, 100}));

    reported.clear();
    TqvStorageData e;
    e.OnProgress = [&](QObject *, int p) { reported << p; };
    e.ProgressTotal = 1000;
    for (int i = 1; i <= 1000; ++i) {
        e.ProgressDone = i;
        e.DoProgress();
    }
    // Items 1 to 9 are all 0 percent and report once, and so on up to 100, which makes 101 values.
    // The 0 is reported because the last percentage starts at -1.
    EXPECT_EQ(reported.size(), 101);
    EXPECT_EQ(reported.first(), 0);
    EXPECT_EQ(reported.last(), 100);

    // With a total of 0 there is no percentage to work out: nothing is reported and the last value
    // stays -1.
    TqvStorageData none;
    none.ProgressTotal = 0;
    none.OnProgress = [&](QObject *, int) { FAIL(); };
    none.DoProgress();
    EXPECT_EQ(none.LastPercent(), -1);
}

TEST(StorageBackEnd, SaveKeepsRootSectionAndLoadResetsIt) {
    MapData data;
    TqvStorage s;
    s.SetStorageData(&data);
    NotificationRecorder r(1u << snRootSectionChanged);
    r.SetStorage(&s);
    s.WriteString("A\\x", "1");
    s.SetRootSection("A");
    // Drops the event of SetRootSection itself, so that only those sent by Save remain.
    r.events.clear();
    s.Save();
    EXPECT_EQ(s.RootSection(), "A");
    // Save goes to the root for the back end and then returns to A, and listeners see both moves.
    EXPECT_EQ(r.events,
              (QList<std::pair<int, QString>>{{snRootSectionChanged, ""}, {snRootSectionChanged, "A"}}));
    EXPECT_EQ(data.medium.value("A\\x"), "1");

    s.Reload();
    EXPECT_EQ(s.RootSection(), "");
    EXPECT_EQ(s.CurrentSectionIndex(), -1);
    EXPECT_EQ(s.ReadString("A\\x", ""), "1");
}

TEST(StorageBackEnd, ClientsSubscribeAgainAndCanBeMuted) {
    TqvStorage s;
    NotificationRecorder r(1u << snKeyAdded);
    r.SetStorage(&s);
    r.SetStorage(nullptr);
    r.SetStorage(&s);
    // Attaching, detaching and attaching again must leave one subscription, or the key a would be
    // recorded twice.
    EXPECT_EQ(s.ClientList().SubscriberCount(snKeyAdded), 1);
    s.WriteInteger("a", 1);
    r.SetNotify(false);
    s.WriteInteger("b", 1);
    EXPECT_EQ(r.events, (QList<std::pair<int, QString>>{{snKeyAdded, "a"}}));
}

TEST(StorageBackEnd, LoadSendsLoadedAfterSilentFill) {
    MapData data;
    data.medium["S\\k"] = "v";
    TqvStorage s;
    s.SetStorageData(&data);
    NotificationRecorder r(0x0FFF);
    r.SetStorage(&s);
    s.Load();
    EXPECT_EQ(r.events, (QList<std::pair<int, QString>>{{snLoaded, ""}})); // filling is silent
    EXPECT_EQ(s.ReadString("S\\k", ""), "v");
}

TEST(StorageBackEnd, FormSavesExactlyOnceWhicheverIsFreedFirst) {
    for (bool backEndFirst : {false, true}) {
        QMap<QString, QString> medium;
        int saves = 0;
        {
            QObject form;
            MapData *data = nullptr;
            TqvStorage *store = nullptr;
            // A QObject deletes its children in the order they were added, so the order of
            // creation here decides which of the two is freed first.
            if (backEndFirst) {
                data = new MapData(&form);
                store = new TqvStorage(&form);
            } else {
                store = new TqvStorage(&form);
                data = new MapData(&form);
            }
            store->SetStorageData(data);
            store->SetActive(true);
            store->WriteString("k", "v");
            // Set after the store was filled, so it counts only the save made while the form is
            // destroyed. The pointer is captured by value because the local variable is gone by
            // then, and the medium is copied out because the back end dies with the form.
            data->OnAfterSave = [&, data](QObject *) {
                ++saves;
                medium = data->medium;
            };
        }
        EXPECT_EQ(saves, 1) << backEndFirst;
        EXPECT_EQ(medium.value("k"), "v") << backEndFirst;
    }
}

TEST(StorageBackEnd, OldBackEndLeavesAStoreThatMovedOn) {
    TqvStorage s;
    MapData second;
    {
        MapData first;
        s.SetStorageData(&first);
        s.SetStorageData(&second);
    }
    EXPECT_EQ(s.StorageData(), &second);
}

TEST(Encryptor, KeysRoundTripThroughTheCipher) {
    TqvStorage s;
    XorEncryptor e;
    s.SetEncryptor(&e);
    s.WriteInteger("n", 77);
    const char raw[] = {1, 2, 3};
    s.WriteBinary("b", raw, 3);
    // The integer becomes a string key holding Base64 text. Its type has to travel with the cipher
    // text, since DecryptKey brings back kvInteger and not just the digits.
    e.EncryptKey("n");
    EXPECT_EQ(s.KeyAt(s.FindKey("n", false)).ValueType, kvString);
    EXPECT_FALSE(DecodeBase64(s.ReadString("n", "")).isEmpty());
    e.DecryptKey("n");
    s.FindKey("n", false);
    EXPECT_EQ(s.KeyWrapper().Key()->ValueType, kvInteger);
    EXPECT_EQ(s.KeyWrapper().AsInteger(), 77);

    // A binary key can hold cipher bytes directly, so it keeps its type.
    e.EncryptKey("b");
    EXPECT_EQ(s.KeyAt(s.FindKey("b", false)).ValueType, kvBinary);
    e.DecryptKey("b");
    EXPECT_EQ(s.KeyAt(s.FindKey("b", false)).Data, QByteArray(raw, 3));

    EXPECT_FALSE(e.MatchesEncrypted("missing", "x"));
    s.WriteString("p", e.EncryptText("secret"));
    EXPECT_TRUE(e.MatchesEncrypted("p", "secret"));
    EXPECT_EQ(e.DecryptText(s.ReadString("p", "")), "secret");
}

TEST(Encryptor, SaveWritesCipherAndKeepsPlainInMemory) {
    MapData data;
    TqvStorage s;
    XorEncryptor e;
    // An entry may name one key or a whole section; Secret also covers its subsection Deep.
    e.EncryptKeys = QStringList{"Conn\\Password", "Secret"};
    s.SetStorageData(&data);
    s.SetEncryptor(&e);
    s.WriteString("Conn\\Password", "pw");
    s.WriteString("Conn\\User", "me");
    s.WriteInteger("Secret\\a", 1);
    s.WriteString("Secret\\Deep\\b", "two");
    s.Save();
    EXPECT_EQ(s.ReadString("Conn\\Password", ""), "pw");
    EXPECT_EQ(s.ReadString("Secret\\Deep\\b", ""), "two");
    EXPECT_NE(data.medium.value("Conn\\Password"), "pw");
    EXPECT_EQ(data.medium.value("Conn\\User"), "me");
    EXPECT_FALSE(data.medium.contains("Secret\\a"));
    EXPECT_TRUE(data.medium.contains("Secret\\")); // the section as one block key

    // A section that holds no block (saved before encryption was set up) stays as it is.
    TqvStorage plain;
    plain.WriteInteger("Secret\\a", 5);
    e.AttachStore(&plain);
    e.DecryptSection("Secret");
    EXPECT_EQ(plain.ReadString("Secret\\a", ""), "5");
    // Attached to s again because plain, declared last, is destroyed before the encryptor.
    e.AttachStore(&s);
}

TEST(Encryptor, WholeStoreBecomesOneBlock) {
    TqvStorage s;
    XorEncryptor e;
    e.EncryptAll = true;
    s.SetEncryptor(&e);
    s.WriteString("A\\x", "1");
    s.WriteString("y", "2");
    e.EncryptStore();
    // Keys and sections both end up inside one key, and DecryptStore builds them again from it.
    EXPECT_EQ(s.KeyCount(), 1);
    EXPECT_EQ(s.SectionCount(), 0);
    e.DecryptStore();
    EXPECT_EQ(s.ReadString("A\\x", ""), "1");
    EXPECT_EQ(s.ReadString("y", ""), "2");
}

TEST(Encryptor, DamagedBlockLeavesTheStoreAsItWas) {
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole store" : "section");
        TqvStorage s;
        XorEncryptor e;
        e.EncryptAll = whole;
        e.EncryptKeys = QStringList{"A"};
        s.SetEncryptor(&e);
        s.WriteString("A\\x", "1");
        s.WriteString("A\\Sub\\z", "2");
        e.EncryptStore();
        // The block sits in a key with an empty name, either in the root or in section A.
        const QString block = whole ? "\\" : "\\A\\";
        QBuffer bytes;
        bytes.open(QIODevice::ReadWrite);
        ASSERT_GT(s.ReadStream(block, bytes), 4);
        // Four bytes are cut from the end. The check for more than 4 above makes sure that some of
        // the block is left.
        const QByteArray cut = bytes.data().left(bytes.data().size() - 4);
        s.WriteBinary(block, cut.constData(), int(cut.size()));
        EXPECT_THROW(e.DecryptStore(), TqvException);
        s.FindKey(block, false);
        EXPECT_EQ(s.KeyWrapper().Key()->Data, cut); // the encrypted block is still there
        EXPECT_EQ(s.KeyCount(), 1);
    }
}

TEST(Encryptor, BaseClassHasNoCipher) {
    TqvStorage s;
    TqvEncryptor e;
    s.SetEncryptor(&e);
    s.WriteInteger("n", 1);
    // The result is empty, but the key was still read: its type is recorded.
    EXPECT_EQ(e.EncryptKeyValue("n"), "");
    EXPECT_EQ(e.LastValueType(), kvInteger);
}

TEST(StorageBackEnd, SaveFailureWhileDestroyedReachesTheApplication) {
    struct Failing : TqvStorageData {
        ~Failing() override { DetachAllStores(); }
        void SaveData() override { throw TqvException("disk full"); }
    } data;
    QStringList errors;
    SetApplicationExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            errors << QString::fromUtf8(x.what());
        }
    });
    {
        TqvStorage s;
        s.SetStorageData(&data);
        s.SetActive(true);
        // This error goes to the caller and not to the handler, so the single entry expected below
        // comes from the save in the store's destructor.
        EXPECT_THROW(s.Save(), TqvException); // a direct save passes the error on
    }
    // The handler refers to a local list, so it is removed before that list goes.
    SetApplicationExceptionHandler({});
    EXPECT_EQ(errors, QStringList{"disk full"});
}
