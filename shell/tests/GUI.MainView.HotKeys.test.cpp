#include "GUI.MainView.HotKeys.h"

#include "GUI.ProgramActions.h"
#include "OSUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tallyra;

namespace {

// A grabber whose every key is held by another program.
class TTakenGrabber : public THotKeyGrabber {
public:
    void Register() override
    {
        if (KeyCode() != 0 && OnHotKeyInUse) OnHotKeyInUse(this);
    }
};

struct TNotice {
    uint16_t ShortCut;
    bool Second;
    bool operator==(const TNotice&) const = default;
};

} // namespace

TEST(MainViewHotKeysTest, AKeyHeldElsewhereQueuesTheNoticeOfThatKey)
{
    std::vector<std::function<void()>> Queued;
    auto Queue = [&](std::function<void()> Call) { Queued.push_back(std::move(Call)); };
    TTakenGrabber Graph, Usage;
    TellHotKeyInUse(Graph, false, Queue);
    TellHotKeyInUse(Usage, true, Queue);
    std::vector<TNotice> Shown;
    RegisterHotKeyInUseNotice([&](uint16_t ShortCut, bool Second) { Shown.push_back({ShortCut, Second}); });

    Graph.SetShortCut(scCtrl | 'G');
    Usage.SetShortCut(0); // no key: nothing to hold
    Usage.SetShortCut(scAlt | scShift | 'U');
    EXPECT_TRUE(Shown.empty()) << "shown while the settings were being applied";
    for (const auto& Call : Queued) Call();
    EXPECT_EQ(Shown, (std::vector<TNotice>{{scCtrl | 'G', false}, {scAlt | scShift | 'U', true}}));

    // Without the notices the queued call fails where the message loop shows it.
    ClearProgramActions();
    EXPECT_THROW(Queued.front()(), EProgramAction);
}
