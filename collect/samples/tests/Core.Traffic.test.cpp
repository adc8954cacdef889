// Per-second histories, one-minute rate windows and the graph scale functions.

#include "Core.Settings.h"
#include "Core.Traffic.h"

#include "Rtl.Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

using namespace tallyra;

static_assert(std::is_trivially_copyable_v<TTrafficHistory> && std::is_trivially_copyable_v<TRateWindow>);

TEST(TrafficHistory, PushKeepsTheNewestHourAndCountsEveryPush)
{
    auto h = std::make_unique<TTrafficHistory>();
    for (uint64_t v = 1; v <= 3600; ++v) h->Push(v);
    EXPECT_EQ(h->Count, 3600);
    EXPECT_EQ(h->Pushes, 3600u);
    EXPECT_EQ(h->GetItem(0), 3600u);
    EXPECT_EQ(h->GetItem(3599), 1u);

    h->Push(3601); // the first value drops out
    EXPECT_EQ(h->Count, 3600);
    EXPECT_EQ(h->Pushes, 3601u);
    EXPECT_EQ(h->GetItem(0), 3601u);
    EXPECT_EQ(h->GetItem(3599), 2u);

    h->Pushes = UINT32_MAX; // wraps rather than stopping
    h->Push(0);
    EXPECT_EQ(h->Pushes, 0u);

    h->Clear();
    EXPECT_EQ(h->Count, 0);
    EXPECT_EQ(h->Pushes, 0u);
    EXPECT_EQ(h->GetItem(1), 0u);

    EXPECT_THROW(h->GetItem(3600), platform::EArgumentOutOfRange);
    EXPECT_THROW(h->SetItem(-1, 0), platform::EArgumentOutOfRange);
}

TEST(TrafficHistory, AddSumsOnlyTheSlotsEachHistoryFilled)
{
    auto a = std::make_unique<TTrafficHistory>();
    auto b = std::make_unique<TTrafficHistory>();
    for (int i = 0; i < 10; ++i) a->Push(1);
    a->SetItem(20, 1000); // beyond a's count: not added
    for (int i = 0; i < 3600; ++i) b->Push(2);
    b->Pushes = 7000;
    auto Sum = std::make_unique<TTrafficHistory>(TTrafficHistory::Add(*a, *b));
    EXPECT_EQ(Sum->Count, 3600);
    EXPECT_EQ(Sum->Pushes, 7000u);
    EXPECT_EQ(Sum->GetItem(9), 3u);
    EXPECT_EQ(Sum->GetItem(10), 2u);
    EXPECT_EQ(Sum->GetItem(20), 2u);
    a->AddFrom(*b); // in place, the same sum
    EXPECT_TRUE(a->SameContent(*Sum));
}

TEST(TrafficHistory, AverageAndMaximumOverTheNewestMeanSamples)
{
    auto h = std::make_unique<TTrafficHistory>();
    h->SetItem(0, 77); // nothing pushed: slot 0 alone
    EXPECT_EQ(h->Average(5), 77);
    EXPECT_EQ(h->Maximum(5), 77u);
    h->Clear();

    h->Push(10);
    h->Push(21); // slots: 21, 10
    EXPECT_EQ(h->Average(5), 15); // two seconds only, truncated
    EXPECT_EQ(h->Maximum(5), 21u);
    EXPECT_EQ(h->Average(1), 21);
    EXPECT_EQ(h->Average(0), 21);
    EXPECT_EQ(h->Average(-3), 21);
    h->Push(UINT64_MAX);
    EXPECT_EQ(h->Maximum(2), UINT64_MAX); // compared unsigned

    // Without an argument the setting decides: a reader a test installs, else the hidden setting.
    h->Clear();
    for (uint64_t v : {10, 20, 30}) h->Push(v);
    const TMeanSamplesReader Previous = SetMeanSamplesReader([] { return 2; });
    EXPECT_EQ(h->Average(), 25);
    SetMeanSamplesReader(Previous);
    GetSettings().Hidden->MeanSamples = 3;
    EXPECT_EQ(MeanSamples(), 3);
    EXPECT_EQ(h->Average(), 20);
    EXPECT_EQ(h->Maximum(), 30u);
    FreeSettings();
}

// The ring against the plain shifting array it replaces, over every operation and across many
// turns of the ring, so that no slot, count or average depends on where the head stands.
TEST(TrafficHistory, RingReadsAsTheShiftingArray)
{
    struct TModel {
        std::vector<uint64_t> Slots = std::vector<uint64_t>(TTrafficHistory::Capacity);
        int32_t Count = 0;
        uint32_t Pushes = 0;
        void Push(uint64_t v)
        {
            Slots.pop_back();
            Slots.insert(Slots.begin(), v);
            Count = std::min(Count + 1, TTrafficHistory::Capacity);
            ++Pushes;
        }
    };
    auto h = std::make_unique<TTrafficHistory>();
    auto Other = std::make_unique<TTrafficHistory>();
    TModel m, OtherModel;
    uint64_t Seed = 12345;
    const auto Next = [&Seed] { return Seed = Seed * 6364136223846793005u + 1442695040888963407u; };
    for (int Step = 0; Step < 20000; ++Step) {
        const uint64_t r = Next() >> 33;
        if (r % 1000 == 0) {
            h->Clear();
            m = TModel();
        } else if (r % 97 == 0) {
            const int32_t i = int32_t(r % TTrafficHistory::Capacity);
            h->SetItem(i, r);
            m.Slots[size_t(i)] = r;
        } else if (r % 89 == 0) {
            h->AddFrom(*Other);
            for (int32_t i = 0; i < TTrafficHistory::Capacity; ++i)
                m.Slots[size_t(i)] =
                    (i < m.Count ? m.Slots[size_t(i)] : 0) + (i < OtherModel.Count ? OtherModel.Slots[size_t(i)] : 0);
            m.Count = std::max(m.Count, OtherModel.Count);
            m.Pushes = std::max(m.Pushes, OtherModel.Pushes);
        } else {
            h->Push(r % 5000);
            m.Push(r % 5000);
            Other->Push(r % 7);
            OtherModel.Push(r % 7);
        }
        if (Step % 173 != 0) continue;
        ASSERT_EQ(h->Count, m.Count);
        ASSERT_EQ(h->Pushes, m.Pushes);
        std::vector<uint64_t> Copy(TTrafficHistory::Capacity);
        h->CopyNewestFirst(Copy.data());
        ASSERT_EQ(Copy, m.Slots) << "step " << Step;
        for (int32_t i : {0, 1, 1799, 3599}) ASSERT_EQ(h->GetItem(i), m.Slots[size_t(i)]);
        for (int32_t n : {0, 1, 5, 60, 5000}) {
            const int32_t k = std::min({m.Count, n, TTrafficHistory::Capacity});
            uint64_t Sum = 0, Max = 0;
            for (int32_t i = 0; i < k; ++i) {
                Sum += m.Slots[size_t(i)];
                Max = std::max(Max, m.Slots[size_t(i)]);
            }
            ASSERT_EQ(h->Average(n), k <= 0 ? int64_t(m.Slots[0]) : int64_t(Sum / uint64_t(k)));
            ASSERT_EQ(h->Maximum(n), k <= 0 ? m.Slots[0] : Max);
        }
    }
}

TEST(RateWindow, AdvanceClosesTheOpenSecond)
{
    TRateWindow w;
    w.AddBytes(100);
    w.AddBytes(50);
    EXPECT_EQ(w.Average(5), 0); // the open second never counts
    EXPECT_EQ(w.Advance(), 150u);
    EXPECT_EQ(w.Slot(0), 0u);
    EXPECT_EQ(w.Average(5), 150); // right after the first Advance: slot 1

    w.AddBytes(51);
    w.Advance();
    EXPECT_EQ(w.Average(5), 100); // (51 + 150) / 2 truncated
    EXPECT_EQ(w.Average(0), 51);

    for (int i = 0; i < 100; ++i) {
        w.AddBytes(60);
        w.Advance();
    }
    EXPECT_EQ(w.Count, 61);
    EXPECT_EQ(w.Average(1000), 60); // at most 60 completed seconds

    // Many turns of the ring: slot i is always the second closed i seconds ago.
    for (uint64_t v = 1; v <= 200; ++v) {
        w.AddBytes(v);
        EXPECT_EQ(w.Advance(), v);
    }
    for (int32_t i = 1; i <= 60; ++i) EXPECT_EQ(w.Slot(i), uint64_t(201 - i));
    EXPECT_EQ(w.Average(3), 199); // (200 + 199 + 198) / 3
}

TEST(ScaleFunctions, AxisStep)
{
    struct TCase {
        uint64_t Max;
        int32_t Height, Label;
        uint64_t Step, Lines;
    };
    const TCase Cases[] = {
        {1234567, 100, 13, 300000, 5}, // gap 19.5 rounds to 20 (even)
        {0, 100, 13, 0, 0},
        {1000, 0, 13, 0, 0},
        {1000, 100, 0, 0, 0},
        {1000, 10, 13, 0, 0}, // no room for one line
        {1000, 100, 10, 200, 5}, // gap 15, six lines, raw 166.7, step 200
        {1, 100, 13, 0, 5}, // raw 0.2: the step rounds to 0, the lines stay
        {100, 30, 10, 50, 2}, // 50 exactly: no extra line
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Max << " " << c.Height << " " << c.Label);
        uint64_t Step = 99, Lines = 99;
        CalcAxisStep(c.Max, c.Height, c.Label, Step, Lines);
        EXPECT_EQ(Step, c.Step);
        EXPECT_EQ(Lines, c.Lines);
    }
}

TEST(ScaleFunctions, BinaryScaleConversions)
{
    struct TCase {
        uint64_t Decimal, Base, Binary;
    };
    const TCase Cases[] = {
        {999, 1024, 999}, // fewer than four digits
        {1000, 1024, 1024}, {1000000, 1024, 1048576}, {5000000, 1024, 5242880}, {1000000000, 1024, 1073741824},
        {0, 1024, 0},       {5000000, 1000, 5000000},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Decimal);
        EXPECT_EQ(ToBinaryScale(c.Decimal, c.Base), c.Binary);
        if (c.Binary >= 1000) { EXPECT_EQ(FromBinaryScale(c.Binary, c.Base), c.Decimal); }
    }
    EXPECT_THROW(FromBinaryScale(5000, 0), platform::EArgumentOutOfRange);
}
