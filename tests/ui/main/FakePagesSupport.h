#pragma once
// A stand-in for the profile editing pages in dialog tests: a widget with a
// few named controls of the pages, reached through TProfilePagesAccess as
// the real pages are, and a main form that knows it. Add the controls a
// test needs with AddCheckBox / AddEdit.
#include "app/ProfilePagesAccess.h"
#include "app/TmxMainFormCommon.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLineEdit;

class TFakePages : public QWidget, public TProfilePagesAccess {
public:
    // With edLeftPath, edRightPath and the check boxes cbMoveDeletedInto,
    // cbUseZIPPackages, cbNeedArchiveFlags, cbClearArchiveFlags and
    // cbCompressIndividually.
    TFakePages();

    QCheckBox* AddCheckBox(const char* Name);
    QLineEdit* AddEdit(const char* Name);

    // What Updating was whenever a check box of the pages toggled, by name.
    QList<QPair<QString, bool>> Toggles;
    int DirectionsClicks = 0, UpdateCalls = 0, SubfolderUpdates = 0;
    TNetworkConnection Connection[2];

    bool Checked(const char* Control) const override;
    void SetChecked(const char* Control, bool On) override;
    int CheckState(const char* Control) const override;
    void SetCheckState(const char* Control, int State) override;
    QString Text(const char* Control) const override;
    void SetText(const char* Control, const QString& Text) override;
    int ItemIndex(const char* Control) const override;
    void SetItemIndex(const char* Control, int Index) override;
    int Position(const char* Control) const override;
    void SetPosition(const char* Control, int Position) override;
    TDateTime DateTime(const char* Control) const override;
    bool SetDateTime(const char* Control, TDateTime Value) override;
    bool Enabled(const char* Control) const override;
    bool Visible(const char* Control) const override;
    QString ActivePage(const char* PageControl) const override;
    void SetActivePage(const char* PageControl, const char* Page) override;
    TProfileFormHeld& Held() override { return held_; }
    bool OptionDialogsExist() const override { return false; }
    void DirectionsClicked() override { ++DirectionsClicks; }
    void UpdateOptionControls() override { ++UpdateCalls; }
    void UpdateSubfolderCheckState() override { ++SubfolderUpdates; }
    void GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const override;
    void SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) override;

private:
    TProfileFormHeld held_;
};

// A main form whose pages are a TFakePages.
struct TFakeMain {
    TFSyncMainCommon Main;
    TFakePages Pages;
    TFakeMain() { Main.ProfilePages = &Pages; }
    ~TFakeMain() { Main.ProfilePages = nullptr; }
};
