/*
 * Checks how the long-term identity key is loaded, created and kept, using an in-memory secret
 * store whose reads and adds can be made to fail. loadOrCreate looks for a stored key, adds a new
 * one if it gets none, and reads again if the add meets an existing item. If that gives no key
 * either, it returns one that is not stored and reports this through both the callback and the
 * connection log. The tests compare the returned key, the store's contents and these reports.
 */
#include "transport/link/QuarnIdentity.hpp"
#include "model/ConnectionLogLines.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using AddStatus = SecretStore::AddStatus;

TEST(QuarnIdentity, FingerprintIsTheFirstEightBytesOfSha256InLowercaseHex)
{
    EXPECT_EQ(QuarnIdentity::fingerprint({}), "e3b0c44298fc1c14");
    EXPECT_EQ(QuarnIdentity::fingerprint(bytesOf("abc")), "ba7816bf8f01cfea");
    Ed25519PrivateKey key;
    std::string print = QuarnIdentity::fingerprint(key.publicKey());
    EXPECT_EQ(print.size(), 16u);
    // Finds any character outside the set, so uppercase digits would fail too.
    EXPECT_EQ(print.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(QuarnIdentity, FirstLaunchStoresOneKeyAndTheNextLaunchLoadsIt)
{
    ConnectionLog log;
    sim::MemorySecretStore store;
    Ed25519PrivateKey first = QuarnIdentity::loadOrCreate(&store, log);
    EXPECT_EQ(store.addCount(), 1);
    EXPECT_EQ(store.item(QuarnIdentity::kService, QuarnIdentity::kAccount), first.rawRepresentation());

    Ed25519PrivateKey next = QuarnIdentity::loadOrCreate(&store, log);
    EXPECT_EQ(next.publicKey(), first.publicKey());
    // The count is still 1 after the second launch: a key that loads is used without another add.
    EXPECT_EQ(store.addCount(), 1);
}

TEST(QuarnIdentity, StoreFailuresFallBackToAKeyForThisRunAndAreTold)
{
    struct Case {
        const char* name;
        Bytes planted;  // empty: no item
        int findFailures;
        std::optional<AddStatus> addFailure;
        bool expectPlanted;  // the planted item's key wins
        const char* told;    // why the new key is not stored; none: it is, or the planted key wins
    };
    Ed25519PrivateKey plantedKey;
    // The reason reported when the add meets an existing item and the second read yields no key.
    // It therefore also applies to a sound item that cannot be read twice.
    const char* notAKey = "File exists";
    // findFailures decides between the two reads. With 1, the first read fails, the add reports a
    // duplicate and the second read returns the planted key. With 2, both reads fail and a new key
    // is used for this run. Items of 31 and 33 bytes bracket the 32 bytes a key must have.
    for (const Case& c : {
             Case{"add fails", {}, 0, AddStatus::failure, false, sim::MemorySecretStore::kFailureText},
             Case{"item of 31 bytes", Bytes(31, 1), 0, std::nullopt, false, notAKey},
             Case{"item of 33 bytes", Bytes(33, 1), 0, std::nullopt, false, notAKey},
             // The first read fails, the add finds a duplicate, the second read succeeds.
             Case{"unreadable once", plantedKey.rawRepresentation(), 1, std::nullopt, true, nullptr},
             Case{"unreadable twice", plantedKey.rawRepresentation(), 2, std::nullopt, false, notAKey},
             Case{"stored and readable", plantedKey.rawRepresentation(), 0, std::nullopt, true, nullptr},
         }) {
        sim::MemorySecretStore store;
        if (!c.planted.empty()) store.setItem(QuarnIdentity::kService, QuarnIdentity::kAccount, c.planted);
        store.failNextFinds(c.findFailures);
        store.setAddFailure(c.addFailure);
        testing::ConnectionLogRecorder log;
        std::vector<std::pair<std::string, std::string>> told;
        Ed25519PrivateKey key = QuarnIdentity::loadOrCreate(
            &store, log, [&told](const std::string& where, const std::string& why) { told.emplace_back(where, why); });
        // Compares two booleans, so where expectPlanted is false a key equal to the planted one
        // fails the test.
        EXPECT_EQ(key.publicKey() == plantedKey.publicKey(), c.expectPlanted) << c.name;
        if (!c.planted.empty()) {
            // A stored item is never replaced.
            EXPECT_EQ(store.item(QuarnIdentity::kService, QuarnIdentity::kAccount), c.planted) << c.name;
        }
        const std::string where = store.location(QuarnIdentity::kService, QuarnIdentity::kAccount);
        using Told = std::vector<std::pair<std::string, std::string>>;
        // Either one report or none: comparing the whole list also catches a report made twice.
        const Told expected = c.told ? Told{{where, c.told}} : Told{};
        EXPECT_EQ(told, expected) << c.name;
        EXPECT_EQ(log.take(), c.told ? std::vector<std::string>{ConnectionLogLines::keyNotSaved(where, c.told)}
                                     : std::vector<std::string>{})
            << c.name;
    }
}

TEST(QuarnIdentity, DuplicateWithBadDataGivesANewUnstoredKeyEveryLaunch)
{
    ConnectionLog log;
    sim::MemorySecretStore store;
    // Five bytes can be read but are no key, so the item blocks the add and cannot be loaded
    // either.
    store.setItem(QuarnIdentity::kService, QuarnIdentity::kAccount, Bytes(5, 0));
    Ed25519PrivateKey first = QuarnIdentity::loadOrCreate(&store, log);
    Ed25519PrivateKey second = QuarnIdentity::loadOrCreate(&store, log);
    // Nothing was stored on the first launch, so the second has no key to find and makes another.
    EXPECT_NE(first.publicKey(), second.publicKey());
    EXPECT_EQ(store.findCount(), 4);  // load, then load again after the duplicate, each launch
    EXPECT_EQ(store.item(QuarnIdentity::kService, QuarnIdentity::kAccount), Bytes(5, 0));
}

}  // namespace
}  // namespace quarn
