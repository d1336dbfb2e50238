// The player's firmware recording and forgetting voice messages on a hand-made volume.
#include "emulator/firmware_records.h"
#include "emulator/firmware_sound.h"
#include "firmware_fixture.h"

#include <algorithm>

namespace zunova::testing {
namespace {

constexpr std::uint32_t kCluster = HandVolume::kClusterBytes;
constexpr std::uint8_t kHighUnits = 0x01;  // 8 KiB clusters, high quality: 2 units of 4096 bytes
constexpr std::uint8_t kLowUnits = 0x22;   // low quality: 4 units of 2048 bytes

// Reads 16 bits little-endian, the inverse of Put16 in HandVolume.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

Bytes Span(const std::uint8_t* p, std::size_t count) { return Bytes(p, p + count); }

// Copies the whole of memory 0, so a later copy can be compared with it to show a call changed no
// byte.
Bytes Image(FirmwareFixture& f) { return Bytes(f.player->Memory(0).begin(), f.player->Memory(0).end()); }

// Boots the fixture again on each call, so every recording sees the entries and clusters the
// previous one wrote. It returns the firmware's code and drops the problem text.
int Record(FirmwareFixture& f, const Bytes& samples) {
    std::string problem;
    return emulator::RecordMessage(*f.flash, f.Boot(), samples, &problem);
}

TEST(FirmwareRecord, HighQualityStoresTheSamplesAndFillsTheEntryAndTheNextSlot) {
    FirmwareFixture f(12);
    // The ring runs from cluster 497 down to 4 (exclusive), with free slot 1 starting at 497, high
    // quality and sound mode 0.
    f.volume->InitRecords(497, 4, kHighUnits, 0);
    // 18100 samples fill 5 units of 4096. At 2 units per cluster that is 3 clusters, the last one
    // half used.
    const Bytes samples = Telling(2 * kCluster + 1716, 5);  // 2 s and a bit: 5 units of 4096
    ASSERT_EQ(Record(f, samples), 0);

    // Messages grow downward: the first cluster is 497, then 496, then 495.
    EXPECT_EQ(Span(f.volume->Cluster(497), kCluster), Bytes(samples.begin(), samples.begin() + kCluster));
    EXPECT_EQ(Span(f.volume->Cluster(496), kCluster), Bytes(samples.begin() + kCluster, samples.begin() + 2 * kCluster));
    EXPECT_EQ(Span(f.volume->Cluster(495), 1716), Bytes(samples.begin() + 2 * kCluster, samples.end()));
    // The rest of the last unit repeats the final sample.
    EXPECT_EQ(Span(f.volume->Cluster(495) + 1716, 4096 - 1716), Bytes(4096 - 1716, samples.back()));  // the unit's rest
    // The cluster's second unit is never written and stays erased.
    EXPECT_EQ(Span(f.volume->Cluster(495) + 4096, 4096), Bytes(4096, 0xFF));

    const std::uint8_t* entry = f.volume->RecordEntry(1);
    // Byte 11 is the unit code, and bytes 12 to 15 match what SetMessage writes. Byte 16 holds the
    // 2 whole seconds in 18100 samples at 9000 Hz.
    EXPECT_EQ(Span(entry + 11, 9), (Bytes{kHighUnits, 0xFA, 0x55, 0x55, 0x04, 0x02, 0x00, 0x00, 0x02}));
    // The end is exclusive: clusters 497, 496 and 495 are used, so the message ends at 494.
    EXPECT_EQ(Get16(entry + 20), 494);
    EXPECT_EQ(Get16(entry + 26), 497);
    // The following entry becomes the free slot. Its byte 12 and its end stay erased, and its
    // start is the first unused cluster, 494.
    const std::uint8_t* slot = f.volume->RecordEntry(2);
    EXPECT_EQ(slot[12], 0xFF);
    EXPECT_EQ(Get16(slot + 20), 0xFFFF);
    EXPECT_EQ(Get16(slot + 26), 494);

    // The next message follows below, its time in minutes and seconds; its last cluster full.
    ASSERT_EQ(Record(f, Telling(75 * 9000, 6)), 0);  // 675000 samples: 165 units, 83 clusters
    // 75 s is written as 0x15 then 0x01: 15 seconds and 1 minute, read as hexadecimal digits.
    EXPECT_EQ(Span(slot + 16, 4), (Bytes{0x15, 0x01, 0x00, 0x02}));
    EXPECT_EQ(Get16(slot + 26), 494);
    // 494 - 83 = 411 is the end of the second message.
    EXPECT_EQ(Get16(slot + 20), 494 - 83);
    const auto messages = emulator::ListMessages(*f.flash, f.Boot());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].clusters, 83u);
    // 675000 samples / 9000 Hz = 75 seconds.
    EXPECT_EQ(messages[1].seconds, 75u);
}

TEST(FirmwareRecord, LowQualityStoresDifferencesThatDecodeToTheSamples) {
    FirmwareFixture f(16);
    // A FAT16 volume with low-quality units and sound mode 1.
    f.volume->InitRecords(497, 4, kLowUnits, 1);
    // Each 512-byte block holds one whole sample plus 511 bytes of two differences each. So a
    // 2048-byte unit holds 4 * (1 + 511 * 2) = 4092 samples, and 27000 samples need 7 units: 4 in
    // cluster 497 and 3 in cluster 496.
    const Bytes tone = emulator::TestTone(3);  // 27000 samples: 7 units of 4092, 2 clusters
    ASSERT_EQ(Record(f, tone), 0);
    Bytes stored = Span(f.volume->Cluster(497), kCluster);
    // Only the three written units of the second cluster are taken for decoding.
    const Bytes second = Span(f.volume->Cluster(496), 3 * 2048);
    stored.insert(stored.end(), second.begin(), second.end());
    Bytes decoded = ExpandDifferences(stored);
    ASSERT_EQ(decoded.size(), 7u * 4092);
    EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + tone.size()), tone);
    // The last unit's tail decodes to the tone's final sample, repeated.
    EXPECT_EQ(Bytes(decoded.begin() + tone.size(), decoded.end()), Bytes(decoded.size() - tone.size(), tone.back()));
    // The fourth unit of cluster 496 is never written.
    EXPECT_EQ(Span(f.volume->Cluster(496) + 3 * 2048, 2048), Bytes(2048, 0xFF));
    // Byte 16 holds the 3 seconds in 27000 samples at 9000 Hz.
    EXPECT_EQ(Span(f.volume->RecordEntry(1) + 16, 4), (Bytes{0x03, 0x00, 0x00, 0x04}));
}

TEST(FirmwareSound, DifferencesFollowTheDecodedValueAndRestartAtEachBlock) {
    // The first block jumps from 0 to 255 in a single sample, far more than one difference can
    // cover. The second block is 255 throughout.
    Bytes samples(2 * emulator::kSamplesPerBlock, 255);
    samples[0] = 0;
    // Each nibble moves the value by at most 7. Encoding against the decoded value, not the input,
    // makes the first block climb 0, 7, 14 and so on up to 255.
    const Bytes decoded = ExpandDifferences(emulator::EncodeDifferences(samples));
    ASSERT_EQ(decoded.size(), samples.size());
    for (std::size_t i = 0; i < emulator::kSamplesPerBlock; ++i)
        ASSERT_EQ(decoded[i], std::min<std::size_t>(7 * i, 255)) << i;
    // The second block starts over with a whole sample, so it reaches 255 at once.
    EXPECT_EQ(Bytes(decoded.begin() + emulator::kSamplesPerBlock, decoded.end()),
              Bytes(emulator::kSamplesPerBlock, 255));
}

TEST(FirmwareRecord, WrapsAtTheRingBottomAndRefusesWhatNoLongerFits) {
    FirmwareFixture f(12);
    // With top 497 and bottom 490 exclusive, the ring is clusters 491 to 497, seven in all.
    f.volume->InitRecords(497, 490, kHighUnits, 0);  // ring 491..497
    // The oldest message holds clusters 495 and 494.
    f.volume->SetMessage(1, 495, 493);
    f.volume->SetFreeSlot(2, 493);  // free: 493, 492, 491, then 497, 496
    // Four clusters of samples land in 493, 492 and 491, then wrap round to 497.
    const Bytes samples = Telling(4 * kCluster, 7);
    ASSERT_EQ(Record(f, samples), 0);
    EXPECT_EQ(Span(f.volume->Cluster(491), kCluster), Bytes(samples.begin() + 2 * kCluster, samples.begin() + 3 * kCluster));
    EXPECT_EQ(Span(f.volume->Cluster(497), kCluster), Bytes(samples.begin() + 3 * kCluster, samples.end()));
    EXPECT_EQ(Get16(f.volume->RecordEntry(2) + 26), 493);
    // The new message ends at 496, below its last cluster 497 in wrapped order.
    EXPECT_EQ(Get16(f.volume->RecordEntry(2) + 20), 496);
    // The next free slot starts at 496, the only free cluster left before 495.
    EXPECT_EQ(Get16(f.volume->RecordEntry(3) + 26), 496);

    const Bytes before = Image(f);
    // 8193 samples need 3 units, which is 2 clusters, but only 496 is free. The refusal must leave
    // every byte as it was.
    EXPECT_EQ(Record(f, Telling(kCluster + 1, 8)), emulator::kFirmwareRingFull);
    EXPECT_TRUE(Image(f) == before);
    ASSERT_EQ(Record(f, Telling(kCluster, 8)), 0);  // the last free cluster, up to the oldest message
    // This message ends at 495, where the oldest one starts, so no cluster remains free.
    EXPECT_EQ(Get16(f.volume->RecordEntry(3) + 20), 495);
    EXPECT_EQ(Record(f, Telling(1, 8)), emulator::kFirmwareRingFull);
}

TEST(FirmwareRecord, AFirstMessageMayFillTheWholeRing) {
    FirmwareFixture f(12);
    f.volume->InitRecords(497, 490, kHighUnits, 0);
    // On an empty ring, one message may take all seven clusters, 491 to 497, its end wrapping
    // round to its own start.
    ASSERT_EQ(Record(f, Telling(7 * kCluster, 9)), 0);
    EXPECT_EQ(Get16(f.volume->RecordEntry(1) + 26), 497);
    EXPECT_EQ(Get16(f.volume->RecordEntry(1) + 20), 497);  // start = end: the whole ring
    EXPECT_EQ(emulator::ListMessages(*f.flash, f.Boot())[0].clusters, 7u);
    // After that, even one sample has no room.
    EXPECT_EQ(Record(f, Telling(1, 9)), emulator::kFirmwareRingFull);
}

TEST(FirmwareRecord, StepsOverClustersTheFirstTableMarksBad) {
    FirmwareFixture f(16);
    f.volume->InitRecords(497, 4, kHighUnits, 0);
    // Clusters 496 and 494 are marked bad in the forward table only, and filled with 0xCC to show
    // they are never written.
    for (std::uint16_t c : {496, 494}) {
        f.volume->SetFat(HandVolume::kFat1, c, f.volume->BadMark());
        std::fill_n(f.volume->Cluster(c), kCluster, 0xCC);
    }
    const Bytes samples = Telling(3 * kCluster, 10);
    // Three clusters of samples skip the bad ones and land in 497, 495 and 493.
    ASSERT_EQ(Record(f, samples), 0);
    EXPECT_EQ(Span(f.volume->Cluster(495), kCluster), Bytes(samples.begin() + kCluster, samples.begin() + 2 * kCluster));
    EXPECT_EQ(Span(f.volume->Cluster(493), kCluster), Bytes(samples.begin() + 2 * kCluster, samples.end()));
    EXPECT_EQ(Span(f.volume->Cluster(496), kCluster), Bytes(kCluster, 0xCC));
    EXPECT_EQ(Span(f.volume->Cluster(494), kCluster), Bytes(kCluster, 0xCC));
    // The end follows the last written cluster, 493, so it is 492.
    EXPECT_EQ(Get16(f.volume->RecordEntry(1) + 20), 492);
    // The listed size is the span from 497 down to 493: five clusters, the bad ones included.
    EXPECT_EQ(emulator::ListMessages(*f.flash, f.Boot())[0].clusters, 5u);
}

TEST(FirmwareRecord, RewritesTheDirectoryBlockWholeAndReportsAFailedErase) {
    FirmwareFixture f(12);
    // A song in the root area at 0x4000, the same 8 KiB block that holds the record directory at
    // 0x5000.
    f.volume->AddSong("Kept", "mp3", Telling(100, 11), {10});
    f.volume->InitRecords(497, 4, kHighUnits, 0);
    f.volume->RecordEntry(2)[20] = 0x00;  // programming alone could never give 0xFFFF back
    // 4096 bytes of song directory, from 0x4000 to 0x5000, which must survive the block's erase
    // and rewrite.
    const Bytes songArea = Span(f.volume->SongEntry(0), 4096);
    ASSERT_EQ(Record(f, Telling(100, 12)), 0);
    // After recording, slot 2 becomes the free slot with end 0xFFFF, which needs the block erased
    // first.
    EXPECT_EQ(Get16(f.volume->RecordEntry(2) + 20), 0xFFFF);
    EXPECT_EQ(Span(f.volume->SongEntry(0), 4096), songArea);

    FirmwareFixture bad(12, {2});  // the block of the root area (0x4000 to 0x5FFF)
    bad.volume->InitRecords(497, 4, kHighUnits, 0);
    std::string problem;
    EXPECT_EQ(emulator::RecordMessage(*bad.flash, bad.Boot(), Telling(100, 12), &problem),
              emulator::kFirmwareFlashFailed);
    // Byte 12 of slot 1 still reads 0xFF, as in a free slot, so no message was entered.
    EXPECT_EQ(bad.volume->RecordEntry(1)[12], 0xFF);
}

TEST(FirmwareRecord, RefusesWithoutChangingAnything) {
    struct Case {
        const char* what;
        void (*damage)(HandVolume&);
        std::size_t samples;
        int result;
    };
    // Each case damages a fresh directory and must give its own code, a problem text and an
    // unchanged image.
    const Case cases[] = {
        {"no header", [](HandVolume& v) { v.RecordEntry(0)[12] = 0xFF; }, 100, emulator::kFirmwareRecordSystemInvalid},
        {"no mark", [](HandVolume& v) { v.RecordEntry(0)[13] = 0x00; }, 100, emulator::kFirmwareRecordSystemInvalid},
        {"sound mode 3", [](HandVolume& v) { v.RecordEntry(0)[29] = 3; }, 100, emulator::kFirmwareRecordSystemInvalid},
        {"ring above the volume", [](HandVolume& v) { v.RecordEntry(0)[27] = 0x02; }, 100,
         emulator::kFirmwareRecordSystemInvalid},
        {"slot outside the ring", [](HandVolume& v) { v.SetFreeSlot(1, 3); }, 100, emulator::kFirmwareRecordSystemInvalid},
        {"directory full",
         [](HandVolume& v) {
             // 95 one-cluster messages fill entries 1 to 95. With the header, that is all 96
             // entries InitRecords erases (3072 / 32), leaving no free slot.
             for (int i = 1; i < 96; ++i) v.SetMessage(i, static_cast<std::uint16_t>(497 - i), static_cast<std::uint16_t>(496 - i));
         },
         100, emulator::kFirmwareDirectoryFull},
        {"no sound", [](HandVolume&) {}, 0, emulator::kFirmwareNothingToRecord},
    };
    for (const Case& c : cases) {
        FirmwareFixture f(12);
        f.volume->InitRecords(497, 4, kHighUnits, 0);
        c.damage(*f.volume);
        const Bytes before = Image(f);
        std::string problem;
        EXPECT_EQ(emulator::RecordMessage(*f.flash, f.Boot(), Telling(c.samples, 13), &problem), c.result) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
        EXPECT_TRUE(Image(f) == before) << c.what;
    }
}

TEST(FirmwareForget, ClearsOnlyTheValidByteOfAMessage) {
    FirmwareFixture f(12);
    f.volume->InitRecords(497, 4, kHighUnits, 0);
    f.volume->SetMessage(1, 497, 490);
    f.volume->SetMessage(2, 490, 480);
    f.volume->SetFreeSlot(3, 480);
    Bytes expected = Image(f);
    // Byte 12 of entry 2 goes from 0xFA to 0x0A, and no other byte may change.
    expected[HandVolume::kRecords + 2 * 32 + 12] = 0x0A;
    std::string problem;
    // The index counts directory entries, so 2 names the second message.
    ASSERT_EQ(emulator::ForgetMessage(*f.flash, f.Boot(), 2, &problem), 0) << problem;
    EXPECT_TRUE(Image(f) == expected);
    const auto messages = emulator::ListMessages(*f.flash, f.Boot());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_FALSE(messages[0].deleted);
    // A forgotten message is still listed, flagged deleted.
    EXPECT_TRUE(messages[1].deleted);
    // Each index is refused: 0 is the header, 2 is now deleted, 3 is the free slot, 96 is past the
    // 96 entries and -1 is below them.
    for (int index : {0, 2, 3, 96, -1})
        EXPECT_EQ(emulator::ForgetMessage(*f.flash, f.Boot(), index, &problem), emulator::kFirmwareNoSuchEntry) << index;
    // None of the refused calls wrote anything.
    EXPECT_TRUE(Image(f) == expected);
}

}  // namespace
}  // namespace zunova::testing
