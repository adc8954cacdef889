#pragma once
// A stand-in for the message boxes of a test: answers every box with the next of Answers (then the
// cancel button) and keeps what each showed; the program's presenter comes back with the object.

#include "GUI.MessageBox.h"

#include <vector>

namespace tallyra::test {

class TBoxAnswers {
public:
    TBoxAnswers()
    {
        FSaved = SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult& Result) {
            Shown.push_back(Box);
            Result.Button = Next < Answers.size() ? Answers[Next++] : Box.CancelButton;
        });
    }
    ~TBoxAnswers() { SetBoxPresenter(std::move(FSaved)); }
    TBoxAnswers(const TBoxAnswers&) = delete;
    TBoxAnswers& operator=(const TBoxAnswers&) = delete;
    std::vector<int32_t> Answers;
    std::vector<TBoxLayout> Shown;

private:
    size_t Next = 0;
    TBoxPresenter FSaved;
};

} // namespace tallyra::test
