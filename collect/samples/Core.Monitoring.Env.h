#pragma once
// The few services of the core that collection calls where tests want their own answer: the
// logged-on user's name and translations. By default they are the OS utilities and the translator.

#include <functional>
#include <string>
#include <string_view>

namespace tallyra {

struct TCollectEnv {
    std::function<std::string()> UserName;
    std::function<std::string(std::string_view)> Translate;
};

// Empty members use the defaults.
TCollectEnv& CollectEnv();
std::string CollectUserName();
// The text itself while no translator exists (tests, tools).
std::string CollectTranslate(std::string_view Text);

} // namespace tallyra
