// The journal's file form and how it judges the blocks a cut write-back left.
#include "volume/journal_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunova::testing {
namespace {

// Block size used by the journal below; the two blocks end at 80 and 96, covering addresses 64 to
// 95.
constexpr std::uint32_t kBlock = 16;

// Two blocks of telling bytes (never 0xFF) from address 64, and the bytes below them.
JournalImage TwoBlockJournal() {
    JournalImage image;
    image.identity.memory = kCardMemory;
    image.identity.deviceCodes[kCardSlot] = 0x73;
    image.identity.capacityBytes = 16 * kMiB;
    image.identity.clusterBytes = 16384;
    image.identity.fat1Address = 0x5400;
    image.identity.rootAddress = 0x6000;
    image.identity.playListAddress = 0x5000;
    image.start = 64;
    image.blockEnds = {64 + kBlock, 64 + 2 * kBlock};
    // The block bytes run from 0xC0 to 0xDF, so none equals the erased value 0xFF.
    for (std::uint32_t i = 0; i < 2 * kBlock; ++i) image.blocks.push_back(static_cast<std::uint8_t>(0xC0 + i));
    image.before.assign(2 * kBlock, 0x11);
    image.untouched.assign(64, 0xCC);
    image.eraseClusters = {9, 0x1234};
    return image;
}

TEST(JournalFileTest, RoundTripKeepsEveryField) {
    const JournalImage image = TwoBlockJournal();
    // Encoding and then decoding must give back each field, the identity compared as a whole.
    const std::optional<JournalImage> back = DecodeJournal(EncodeJournal(image));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->identity, image.identity);
    EXPECT_EQ(back->start, image.start);
    EXPECT_EQ(back->blockEnds, image.blockEnds);
    EXPECT_EQ(back->blocks, image.blocks);
    EXPECT_EQ(back->before, image.before);
    EXPECT_EQ(back->untouched, image.untouched);
    EXPECT_EQ(back->eraseClusters, image.eraseClusters);
}

TEST(JournalFileTest, DamagedOrIncompleteFilesAreRefused) {
    const std::vector<std::uint8_t> good = EncodeJournal(TwoBlockJournal());
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases{{"empty", {}}, {"header only", {good.begin(), good.begin() + 64}},
                            {"last byte missing", {good.begin(), good.end() - 1}}};
    std::vector<std::uint8_t> flipped = good;
    // A single bit flipped in the middle must be refused by the checksum.
    flipped[good.size() / 2] ^= 0x01;
    cases.push_back({"one bit of the blocks", flipped});
    std::vector<std::uint8_t> magic = good;
    magic[0] = 'X';
    cases.push_back({"another magic", magic});
    std::vector<std::uint8_t> longer = good;
    // One extra byte is refused, so the decoder needs the length to match exactly.
    longer.push_back(0);
    cases.push_back({"trailing byte", longer});
    for (const Case& c : cases) EXPECT_FALSE(DecodeJournal(c.bytes).has_value()) << c.what;
}

TEST(JournalFileTest, BlockEndsThatDoNotRiseAreRefusedEvenWithAGoodChecksum) {
    JournalImage image = TwoBlockJournal();
    // The falling ends are encoded with a valid checksum, so this refusal must come from a check
    // on their order.
    image.blockEnds = {64 + 2 * kBlock, 64 + kBlock};
    EXPECT_FALSE(DecodeJournal(EncodeJournal(image)).has_value());
}

// Flash pictures of the two blocks, as the write-back's erase-then-program order leaves them.
TEST(JournalProgressTest, CutWriteBacksAreTornAndAnythingElseIsNot) {
    const JournalImage image = TwoBlockJournal();
    const std::vector<std::uint8_t> done = image.blocks;
    const std::vector<std::uint8_t> erased(2 * kBlock, 0xFF);
    const std::vector<std::uint8_t> old = image.before;
    const std::vector<std::uint8_t> other(2 * kBlock, 0x22);  // another memory's tables

    // Takes the first at bytes of a and the rest of b: mix(done, erased, kBlock + 5) is the first
    // block and five bytes of the second programmed, with the rest still 0xFF.
    auto mix = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t at) {
        std::vector<std::uint8_t> bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(at));
        bytes.insert(bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
        return bytes;
    };
    struct Case {
        std::string what;
        std::vector<std::uint8_t> flash;
        JournalProgress expected;
    };
    // Torn covers the pictures the erase-then-program order can leave with the first block ahead
    // of the second. "first as before, second erased" is Elsewhere because the second block would
    // then have been erased before the first, and a picture one byte short of the journal is
    // Elsewhere too.
    const std::vector<Case> cases{
        {"all written", done, JournalProgress::Done},
        {"both erased", erased, JournalProgress::Torn},
        {"first erased, second as before", mix(erased, old, kBlock), JournalProgress::Torn},
        {"programmed part way into the second", mix(done, erased, kBlock + 5), JournalProgress::Torn},
        {"programmed part way into the first", mix(done, erased, 3), JournalProgress::Torn},
        {"first rewritten again, second done", mix(erased, done, kBlock), JournalProgress::Torn},
        {"never started", old, JournalProgress::NotStarted},
        {"first erased, second another memory's", mix(erased, other, kBlock), JournalProgress::Elsewhere},
        {"programmed part way, second another memory's", mix(done, other, 5), JournalProgress::Elsewhere},
        {"another memory's tables", other, JournalProgress::Elsewhere},
        {"first as before, second erased", mix(old, erased, kBlock), JournalProgress::Elsewhere},
        {"first done, second other bytes", mix(done, old, kBlock), JournalProgress::Elsewhere},
        {"shorter than the journal", {done.begin(), done.end() - 1}, JournalProgress::Elsewhere},
    };
    // The flash picture covers only the journal's range, starting at its start address.
    for (const Case& c : cases) EXPECT_EQ(CompareWithJournal(image, c.flash), c.expected) << c.what;
}

TEST(JournalProgressTest, ABytePartlyProgrammedTowardsOtherBitsIsNotTorn) {
    const JournalImage image = TwoBlockJournal();
    std::vector<std::uint8_t> flash(2 * kBlock, 0xFF);
    flash[0] = image.blocks[0];
    // 0xC1 & 0xF0 gives 0xC0, which clears bit 0 although the journal's byte keeps it set, so this
    // byte lies between neither erased and the journal's value.
    flash[1] = static_cast<std::uint8_t>(image.blocks[1] & 0xF0);  // neither erased nor the journal's
    EXPECT_EQ(CompareWithJournal(image, flash), JournalProgress::Elsewhere);
}

}  // namespace
}  // namespace zunova::testing
