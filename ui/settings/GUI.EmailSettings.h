#pragma once
// The e-mail settings dialog: the maker's relay or the user's SMTP server (host, user name,
// password, connection security) and one recipient address, with a test message sent with the
// values as they stand. Windows only.

#include "GUI.ButtonDialog.h"

#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

#include <memory>
#include <string>

namespace tallyra {

struct TEmailSettings;

class TfmEmailSettings : public TButtonDialog {
public:
    explicit TfmEmailSettings(platform::TComponent* AOwner);
    ~TfmEmailSettings() override;

    // Shows the dialog with Address; on OK stores the address into it and the SMTP choices into
    // the settings, saves them and returns true.
    static bool Execute(std::string& Address);

    void LoadFromSettings(const std::string& Address);
    void StoreToSettings(std::string& Address);
    void EnableDisableItems();
    // The Test button's rule: automatic settings or a server, and an address with "@".
    bool CanTest() const;
    // Sends the test message in the background; the result box shows when it is done.
    void RunTest();
    bool Testing() const { return FTesting; }
    // The dialog's values as the sender takes them.
    void GetTestSettings(TEmailSettings& Settings) const;

    platform::TCheckBox* cbSmtpAuto;
    platform::TLabel *lbSmtpHost, *lbSmtpAddr, *lbSmtpUser, *lbSmtpPass, *lbConnType;
    platform::TEdit *edSmtpHost, *edSmtpAddr, *edSmtpUser;
    platform::TMaskEdit* edSmtpPass;
    platform::TComboBox* cmbSmtpConn;
    platform::TButton* btTest;

    // The last test's outcome (tests wait for it).
    bool LastTestOk = false;
    std::string LastTestError;
    int TestsDone = 0;

protected:
    void ValidateInput(bool& Valid) override;

private:
    void UpdateTestButton();
    platform::TPanel *pnHost, *pnAddr, *pnUser, *pnPass, *pnConn;
    bool FTesting = false;
    // Cleared when the dialog goes, so that a test ending later does not reach it.
    std::shared_ptr<TfmEmailSettings*> FAlive;
};

} // namespace tallyra
