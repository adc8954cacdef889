#pragma once
// Playable animations: decoded frames as canvas images with delays, the playback cursors the
// view advances by the clock, and the clock and timer rule they run on.

#include <cstdint>
#include <memory>
#include <vector>

#include "Lantra.Container.h"

namespace lantra {

class TLantraElement;

struct TLantraAnimFrame {
    TLantraImageHandle Image = 0;
    int32_t Delay = 0; // milliseconds
};

// Does not own its frame images: whoever frees it first frees them with the canvas's FreeImage.
class TLantraAnimatedImage {
public:
    TLantraAnimatedImage() = default;
    TLantraAnimatedImage(int32_t AWidth, int32_t AHeight, int32_t ALoopCount)
        : LoopCount(ALoopCount), Width(AWidth), Height(AHeight)
    {}

    std::vector<TLantraAnimFrame> Frames;
    int32_t LoopCount = 0; // 0 plays for ever
    int32_t Width = 0;
    int32_t Height = 0;

    // Delays below 20 ms play as 20 ms, as browsers do for GIFs that ask for 0.
    void AddFrame(TLantraImageHandle Image, int32_t Delay);
    void Clear() { Frames.clear(); }
    int32_t FrameCount() const { return static_cast<int32_t>(Frames.size()); }
    TLantraAnimFrame GetFrame(int32_t Index) const;
};

// -1 (all bits set) from NextTime: nothing is due.
constexpr int64_t NoAnimationDue = -1;

class TLantraAnimationCursorBase {
public:
    explicit TLantraAnimationCursorBase(TLantraElement* AOwner) : Owner(AOwner) {}
    virtual ~TLantraAnimationCursorBase() = default;

    TLantraElement* Owner; // not owned
    bool Finished = false;
    uint64_t PausedAt = 0; // 0: running

    virtual void Shift(uint64_t Delta) = 0;
    virtual bool Advance(uint64_t Now) = 0;
    virtual int64_t NextTime() = 0;

    void Pause(uint64_t Now);
    // The pause does not count as playing time.
    void Resume(uint64_t Now);
};

class TLantraAnimationCursor : public TLantraAnimationCursorBase {
public:
    TLantraAnimationCursor(TLantraAnimatedImage* AImage, TLantraElement* AOwner, uint64_t Now);

    TLantraAnimatedImage* Image; // not owned
    int32_t FrameIndex = 0;
    uint64_t NextChange = 0;
    int32_t PlaysDone = 0;

    void Shift(uint64_t Delta) override { NextChange += Delta; }
    bool Advance(uint64_t Now) override;
    int64_t NextTime() override;
    TLantraImageHandle CurrentFrame() const;
};

class TLantraTimedAnimationCursor : public TLantraAnimationCursorBase {
public:
    TLantraTimedAnimationCursor(TLantraElement* AOwner, uint64_t AStartTime,
                                std::unique_ptr<TLantraAnimTimelineBase> ATimeline);

    std::unique_ptr<TLantraAnimTimelineBase> Timeline;
    uint64_t StartTime;
    uint64_t Elapsed = 0;
    double NextEvent = 0; // milliseconds; infinity when nothing changes any more

    void Shift(uint64_t Delta) override { StartTime += Delta; }
    bool Advance(uint64_t Now) override;
    int64_t NextTime() override;
    double CurrentTime() const { return static_cast<double>(Elapsed) / 1000.0; }

private:
    void Recompute(uint64_t E);
};

// Milliseconds of a monotonic clock (the performance counter on Windows).
uint64_t NowMs();
// The animation timer's interval to Due: never below 15 ms.
int32_t TimerInterval(uint64_t Now, uint64_t Due);

} // namespace lantra
