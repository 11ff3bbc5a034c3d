// Snapshot images: layout, names, clamping of damaged words.

#include <gtest/gtest.h>

#include "model/snapshot.h"

namespace qsr {
namespace {

TEST(Snapshot, LayoutOfACapturedImage) {
    Model model;
    ASSERT_EQ(model.StoredCount(), kStoredControlCount);
    model.output(0).control(ctl::Gain).SetValue(123, REASON_MODEL);
    model.output(5).control(ctl::ShortDelay).SetValue(1999, REASON_MODEL);
    // The module word of the spare module must be carried into the module words area of the image.
    model.modules[kSpareModix]->moduleWord = 0xBEEF;
    model.ProcessChanges();
    InputNames names = InputNames::Defaults();
    names.names[3] = MakeNameField("DRUMS   ");

    Snapshot img;
    CaptureImage(model, names, img);
    // Every image has 758 words, whatever the values are.
    ASSERT_EQ(img.size(), 758u);
    EXPECT_EQ(img.words[0], model.OutputMode);
    const int gainAt = SnapshotWordIndex(model, kFirstOutputModix, ctl::Gain);
    const int delayAt = SnapshotWordIndex(model, kLastOutputModix, ctl::ShortDelay);
    EXPECT_EQ(img.words[static_cast<std::size_t>(gainAt)], 123);
    EXPECT_EQ(img.words[static_cast<std::size_t>(delayAt)], 1999);
    // Word 0 holds OutputMode and the stored controls follow it from word 1, so the last stored
    // control lands on index kStoredControlCount.
    EXPECT_EQ(delayAt, kStoredControlCount);  // the last stored control
    // Controls that are not stored have no word, and the index is -1.
    EXPECT_EQ(SnapshotWordIndex(model, 0, 12), -1);  // a setup switch that is not stored
    EXPECT_EQ(img.words[kSnapshotModuleWordsAt + kSpareModix], 0xBEEF);
    // Names area from word 718, ten words per name, one character each.
    EXPECT_EQ(img.words[718], 'I');
    // A name field holds eight characters padded with blanks, then zero words up to ten.
    EXPECT_EQ(img.words[718 + 7], ' ');
    EXPECT_EQ(img.words[718 + 8], 0);
    // Name 3 starts 30 words in, at three fields of ten words each.
    EXPECT_EQ(img.words[718 + 30], 'D');
    EXPECT_EQ(TakeInputNames(img), names);
}

TEST(Snapshot, NameFields) {
    EXPECT_EQ(NormalizeName8("guitar"), "GUITAR  ");
    EXPECT_EQ(NormalizeName8("much too long"), "MUCH TOO");
    EXPECT_EQ(NormalizeName8(""), "        ");
    const NameField eight = MakeNameField("ABCDEFGH");
    // The length is passed so the two NULs are compared too.
    EXPECT_EQ(std::string(eight.data(), 10), std::string("ABCDEFGH\0\0", 10));
    // Only ten characters fit; the extra ones are dropped.
    EXPECT_EQ(NameFieldText(MakeNameField("0123456789xx")), "0123456789");  // a full field has no NUL
    NameField odd = MakeNameField("A\tB");
    // The tab becomes a blank.
    EXPECT_EQ(NameFieldText(odd), "A B");
}

TEST(Snapshot, ApplyingAnImageRestoresValuesAndClampsDamagedWords) {
    Model source;
    source.output(2).control(ctl::LPFreq).SetValue(99, REASON_MODEL);
    source.input(0).control(ctl::Delay).SetValue(3000, REASON_MODEL);
    source.ProcessChanges();
    InputNames names = InputNames::Defaults();
    Snapshot img;
    CaptureImage(source, names, img);

    Model target;
    InputNames got;
    ApplyImageValues(target, got, img);
    target.ProcessChanges();
    EXPECT_EQ(target.output(2).value(ctl::LPFreq), 99);
    EXPECT_EQ(target.input(0).value(ctl::Delay), 3000);
    EXPECT_EQ(got, names);

    // Damaged words never exceed their control's range.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSnapshotModuleWordsAt); ++i) img.words[i] = 0xFFFF;
    // A copy is clamped, so img keeps its damaged words for the apply step below, which must keep
    // the values within range by itself.
    Snapshot clamped = img;
    ClampImage(target, clamped);
    EXPECT_EQ(clamped.words[0], 3);
    EXPECT_EQ(clamped.words[static_cast<std::size_t>(SnapshotWordIndex(target, 1, ctl::Delay))], 4000);
    EXPECT_EQ(clamped.words[static_cast<std::size_t>(SnapshotWordIndex(target, 5, ctl::Phase))], 36);
    ApplyImageValues(target, got, img);
    target.ProcessChanges();
    for (auto& m : target.modules)
        for (int c = 0; c < m->count; ++c) ASSERT_LE(m->value(c), m->control(c).max) << m->modix << "/" << c;
    EXPECT_EQ(target.OutputMode, 3);
}

}  // namespace
}  // namespace qsr
