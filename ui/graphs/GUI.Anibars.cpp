/*
 * Computes the glide of a level towards its target and the rectangles that show it. The worker
 * thread only keeps time: Run queues Step to the main thread, where SetTarget also runs, so the
 * glide's fields need no lock.
 */
#include "GUI.Anibars.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

TProgressBarMover::TProgressBarMover() : TSignalledThread(true) {}

TProgressBarMover::~TProgressBarMover()
{
    // Once the thread has ended it can queue nothing more, so the removal after it catches every
    // step.
    TerminateAndWait();
    platform::TThread::RemoveQueuedEvents(this);
}

void TProgressBarMover::SetTarget(uint64_t Value)
{
    Previous = Target;
    Target = Value;
    StepCount = 0;
}

void TProgressBarMover::Step()
{
    if (Previous == Target || !OnStep) return;
    ++StepCount;
    const uint32_t N = Steps == 0 ? 1 : Steps;
    // From 100 to 200 in five steps gives 120, 140, 160 and 180; the fifth wraps to fraction 0 and
    // lands on the target.
    const double Fraction = double(StepCount % N) / N;
    if (Fraction < 1e-12) {
        Previous = Target;
        OnStep(this, Target);
        return;
    }
    // In double precision: the difference of two rates may be negative or near 2^64.
    const double Value = double(Previous) + std::trunc((double(Target) - double(Previous)) * Fraction);
    OnStep(this, Value <= 0 ? 0 : Value >= 1.8446744073709552e19 ? ~0ull : static_cast<uint64_t>(Value));
}

void TProgressBarMover::Run()
{
    const uint32_t Wait = Interval / (Steps == 0 ? 1 : Steps);
    while (!Terminated()) {
        // A wake-up before the timeout ends the thread at once.
        if (WakeEvent().WaitFor(Wait) != platform::TWaitResult::wrTimeout) return;
        platform::TThread::Queue(this, [this] { Step(); });
    }
}

std::vector<TBarSegment> BarSegments(uint64_t Value, uint64_t Max, int32_t W, int32_t H, TBarColor Color,
                                     TBarColor BackColor)
{
    std::vector<TBarSegment> Segments;
    if (Max == 0) return Segments;
    const int32_t Room = H - 10;
    if (Room <= 0 || W <= 2) return Segments;
    // With H = 110 and 60 of 100, Level is 60: eight full segments, then a rest of 4 drawn 2 high.
    const int32_t Level =
        static_cast<int32_t>(std::clamp(std::trunc(double(Value) / double(Max) * Room), 0.0, double(Room)));
    const int32_t Full = Level / 7;
    const double Light =
        0.299 * (BackColor & 0xFF) + 0.587 * ((BackColor >> 8) & 0xFF) + 0.114 * ((BackColor >> 16) & 0xFF);
    const bool Dark = Light < 128;
    auto Shade = [Color](double F) {
        TBarColor C = 0;
        for (int Shift : {0, 8, 16}) C |= std::min(int(((Color >> Shift) & 0xFF) * F), 255) << Shift;
        return C;
    };
    for (int32_t I = 0; I < Full; ++I) {
        double F = 1.0;
        // Segments brighten upwards on a dark background and darken upwards on a light one.
        if (Full >= 2) F = Dark ? 0.5 + 0.5 * I / (Full - 1) : 1.0 - 0.5 * I / (Full - 1);
        const int32_t Bottom = H - 5 - 7 * I;
        Segments.push_back({{1, Bottom - 5, W - 1, Bottom}, Shade(F)});
    }
    const int32_t Rest = Level % 7;
    if (Rest > 2) {
        const double F = Full == 0 ? 1.0 : Dark ? 1.0 : 0.5;
        const int32_t Bottom = H - 5 - 7 * Full;
        Segments.push_back({{1, Bottom - (Rest - 2), W - 1, Bottom}, Shade(F)});
    }
    return Segments;
}

} // namespace tallyra
