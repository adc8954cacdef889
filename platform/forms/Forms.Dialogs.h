#pragma once
// Open and save file dialogs, and the system beep.

#include <cstdint>
#include <string>
#include <vector>

#include "Forms.Classes.h"

namespace platform {

enum TOpenOption : uint32_t {
    ofOverwritePrompt = 1,
    ofHideReadOnly = 2,
    ofPathMustExist = 4,
    ofFileMustExist = 8,
    ofAllowMultiSelect = 16,
    ofNoChangeDir = 32,
    ofEnableSizing = 64
};
using TOpenOptions = uint32_t;

// The Win32 filter text ("a\0*.a\0b\0*.b\0\0" as UTF-8) of a filter "a|*.a|b|*.b"; EConvertError
// when the text has a description without a pattern.
std::string FilterToSystem(const std::string& Filter);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string Title;
    std::string Filter;
    int FilterIndex = 1; // 1-based, as the system counts
    std::string FileName;
    std::vector<std::string> Files;
    std::string InitialDir;
    std::string DefaultExt;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
    // Shows the dialog; true when the user chose a file.
    virtual bool Execute();

protected:
    void TranslateProperties() override;
    virtual bool IsSave() const { return false; }
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

protected:
    bool IsSave() const override { return true; }
};

// The system's colour chooser, opened on Color with the full custom part shown.
class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string Title;
    // A plain RGB colour (the system colours are resolved before the dialog opens).
    uint32_t Color = 0;
    // The sixteen custom colours of the dialog, kept between runs of this object.
    uint32_t CustomColors[16] = {};
    // Shows the dialog; true when the user chose a colour.
    virtual bool Execute();
};

// Scoped: the message boxes' kinds use the plain names.
enum class TBeepKind : uint32_t { Default = 0, Information = 0x40, Warning = 0x30, Error = 0x10, Question = 0x20 };
void MessageBeep(TBeepKind Kind = TBeepKind::Default);

} // namespace platform
