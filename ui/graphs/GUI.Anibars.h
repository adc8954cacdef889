#pragma once
// The two level meters a graph window may show at its right edge: received on the left, sent on
// the right, each a stack of shaded segments whose level glides to a new value in five steps a
// second, paced by a worker of its own that only waits and queues the steps to the main thread.

#include "Forms.Layout.h"
#include "General.Threading.h"

#include <cstdint>
#include <functional>
#include <vector>

#ifdef _WIN32
#include "Forms.Controls.h"
#include "Forms.ExtCtrls.h"
#endif

namespace tallyra {

using TBarColor = int32_t; // 0x00BBGGRR

class TProgressBarMover : public TSignalledThread {
public:
    TProgressBarMover();
    ~TProgressBarMover() override;

    uint32_t Interval = 1000;
    uint32_t Steps = 5;
    uint64_t Previous = 0, Target = 0;
    uint32_t StepCount = 0;
    std::function<void(TProgressBarMover* Sender, uint64_t Value)> OnStep;

    // Main thread.
    void SetTarget(uint64_t Value);
    // One step of the glide (main thread): the last of a cycle lands on the target.
    void Step();

protected:
    void Run() override;
};

struct TBarSegment {
    platform::TRect Rect;
    TBarColor Color = 0;
};
// The segments of a bar of ClientWidth × ClientHeight at Value of Max, from the bottom up, on the
// background BackColor; none while Max is 0.
std::vector<TBarSegment> BarSegments(uint64_t Value, uint64_t Max, int32_t ClientWidth, int32_t ClientHeight,
                                     TBarColor Color, TBarColor BackColor);

#ifdef _WIN32

class TAnimatedBar : public platform::TGraphicControl {
public:
    explicit TAnimatedBar(platform::TComponent* AOwner);
    uint64_t Max() const { return FMax; }
    uint64_t Value() const { return FValue; }
    void SetBarColor(TBarColor Value);
    void SetMax(uint64_t Value);
    void SetValue(uint64_t Value);
    TBarColor BackColor = 0xFFFFFF; // the graph's background, which the shading follows

protected:
    void Paint() override;

private:
    TBarColor FColor = 0;
    uint64_t FMax = 0, FValue = 0;
};

class TBarPanel : public platform::TCustomPanel {
public:
    explicit TBarPanel(platform::TComponent* AOwner);
    ~TBarPanel() override;
    void CreateBars();
    void SetEnableGradient(bool Value);
    void SetBackColor(TBarColor Value);
    void SetGradientColor(TBarColor Value);
    void SetRecvColor(TBarColor Value);
    void SetSendColor(TBarColor Value);
    void SetRecvMax(uint64_t Value);
    void SetSendMax(uint64_t Value);
    void SetRecv(uint64_t Value);
    void SetSent(uint64_t Value);
    TAnimatedBar* RecvBar() const { return FRecvBar; }
    TAnimatedBar* SendBar() const { return FSendBar; }

protected:
    void Paint() override;

private:
    std::unique_ptr<TProgressBarMover> FRecvMover, FSendMover;
    TAnimatedBar* FRecvBar = nullptr;
    TAnimatedBar* FSendBar = nullptr;
    bool FEnableGradient = false;
    TBarColor FBackColor = 0xFFFFFF, FGradientColor = 0xFFAAAA, FRecvColor = 0x800000, FSendColor = 0x008000;
    uint64_t FRecvMax = 0, FSendMax = 0;
};

#endif

} // namespace tallyra
