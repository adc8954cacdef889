/*
 * Plays frames and timelines against a millisecond clock. A cursor keeps an absolute due time;
 * Advance compares it with Now and returns true when the picture has to change, NextTime reports
 * it, and TimerInterval turns a due time into a timer wait. Pauses move the schedule through Shift
 * instead of stopping a counter, so the Now values must come from the same clock.
 */
#include "Lantra.AnimatedImage.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace lantra {

void TLantraAnimatedImage::AddFrame(TLantraImageHandle Image, int32_t Delay)
{
    Frames.push_back({Image, Delay < 20 ? 20 : Delay});
}

TLantraAnimFrame TLantraAnimatedImage::GetFrame(int32_t Index) const
{
    if (Index < 0 || Index >= FrameCount()) return {};
    return Frames[static_cast<size_t>(Index)];
}

void TLantraAnimationCursorBase::Pause(uint64_t Now)
{
    // A second Pause keeps the first moment, so Resume shifts by the entire pause.
    if (PausedAt == 0) PausedAt = Now;
}

void TLantraAnimationCursorBase::Resume(uint64_t Now)
{
    if (PausedAt != 0 && PausedAt < Now) Shift(Now - PausedAt);
    PausedAt = 0;
}

TLantraAnimationCursor::TLantraAnimationCursor(TLantraAnimatedImage* AImage, TLantraElement* AOwner, uint64_t Now)
    : TLantraAnimationCursorBase(AOwner), Image(AImage)
{
    if (Image != nullptr && Image->FrameCount() > 0) NextChange = Now + static_cast<uint64_t>(Image->Frames[0].Delay);
}

bool TLantraAnimationCursor::Advance(uint64_t Now)
{
    if (Finished || Image == nullptr || Image->FrameCount() < 2 || Now < NextChange) return false;
    if (FrameIndex < Image->FrameCount() - 1) {
        FrameIndex++;
    } else {
        // A pass counts once its last frame has run out. With LoopCount 2 the second one makes
        // PlaysDone 2: the cursor finishes and FrameIndex stays on the last frame.
        PlaysDone++;
        if (Image->LoopCount > 0 && PlaysDone >= Image->LoopCount) {
            Finished = true;
            return false;
        }
        FrameIndex = 0;
    }
    const uint64_t Delay = static_cast<uint64_t>(Image->Frames[static_cast<size_t>(FrameIndex)].Delay);
    // Due 100, delay 40: at Now 110 the next change is 140, so small delays do not add up; at Now
    // 150 it becomes 190.
    NextChange += Delay;
    // A late timer restarts the schedule instead of racing through frames to catch up.
    if (Now >= NextChange) NextChange = Now + Delay;
    return true;
}

int64_t TLantraAnimationCursor::NextTime()
{
    if (Finished || Image == nullptr || Image->FrameCount() < 2) return NoAnimationDue;
    return static_cast<int64_t>(NextChange);
}

TLantraImageHandle TLantraAnimationCursor::CurrentFrame() const
{
    if (Image == nullptr || FrameIndex < 0 || FrameIndex >= Image->FrameCount()) return 0;
    return Image->Frames[static_cast<size_t>(FrameIndex)].Image;
}

TLantraTimedAnimationCursor::TLantraTimedAnimationCursor(TLantraElement* AOwner, uint64_t AStartTime,
                                                         std::unique_ptr<TLantraAnimTimelineBase> ATimeline)
    : TLantraAnimationCursorBase(AOwner), Timeline(std::move(ATimeline)), StartTime(AStartTime)
{
    Recompute(0);
}

void TLantraTimedAnimationCursor::Recompute(uint64_t E)
{
    // The timeline counts in seconds, the cursor in milliseconds; without a timeline it finishes
    // at once.
    NextEvent = Timeline ? Timeline->NextEventTime(static_cast<double>(E) / 1000.0) * 1000.0
                         : std::numeric_limits<double>::infinity();
    Finished = std::isinf(NextEvent);
}

bool TLantraTimedAnimationCursor::Advance(uint64_t Now)
{
    if (Finished || PausedAt != 0) return false;
    Elapsed = Now > StartTime ? Now - StartTime : 0;
    if (static_cast<double>(Elapsed) < NextEvent) return false;
    Recompute(Elapsed);
    return true;
}

int64_t TLantraTimedAnimationCursor::NextTime()
{
    if (Finished || PausedAt != 0) return NoAnimationDue;
    if (NextEvent <= static_cast<double>(Elapsed)) return 0;
    // Rounded up: for an event at 33.3 ms a timer at 33 would make Advance return false.
    return static_cast<int64_t>(StartTime + static_cast<uint64_t>(std::ceil(NextEvent)));
}

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int32_t TimerInterval(uint64_t Now, uint64_t Due)
{
    // Adding to Now before comparing keeps a Due in the past from wrapping round to a huge wait.
    if (Now + 15 >= Due) return 15;
    const uint64_t Wait = Due - Now;
    return Wait < 2147483647 ? static_cast<int32_t>(Wait) : 2147483647;
}

} // namespace lantra
