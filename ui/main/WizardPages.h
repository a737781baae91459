#pragma once
// The wizard's eight pages in the main window's page control pcWizard
// (shown without tabs): welcome, folders, direction and subfolders, modes,
// file types, timer, name with save and run, and the choice of a stored
// profile. This class holds their controls, the rules by which the
// controls of one step follow each other, the checks of the Next buttons
// and the navigation between the steps. What reaches beyond the pages
// (saving, running, the stored profiles, the mode switch) is the main
// window's (SyncMainWizard.cpp).
//
// The profile's transfers reach the controls by name through
// TWizardPagesAccess; names the wizard does not carry go to the editing
// pages, whose held values, option dialogs and the boxes
// "cbMoveDeletedInto" and "cbStoreTimeStampsInNameR" the wizard shares.
#include "app/WizardPagesAccess.h"

#include <QObject>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QWidget;
class THotLinkLabel;
class TKrLabel;
class TProfilePages;

class TWizardPages : public QObject, public TWizardPagesAccess {
    Q_OBJECT

public:
    // The page indexes of pcWizard.
    enum TStep { Welcome = 0, Step1, Step2, Step3, Step4, Step5, Step6, ChooseProfile };

    // Adds the eight pages to Tabs (which owns them and this object).
    TWizardPages(TProfilePages& Pages, QTabWidget& Tabs);

    // ---- TWizardPagesAccess ----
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
    TProfileFormHeld& Held() override;
    bool OptionDialogsExist() const override;
    void DirectionsClicked() override;
    void UpdateOptionControls() override;
    // The wizard's subfolder boxes from the held selection.
    void UpdateSubfolderCheckState() override;
    void GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const override;
    void SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right) override;
    void WizardDependencies() override;

    // ---- Navigation ----
    QTabWidget& Tabs() const { return tabs_; }
    int Step() const;
    void SetStep(int Step);
    // The page entered (focus and the dependent states of steps 3 and 5);
    // the choose page is the window's.
    void StepEntered(int Step);
    void btPreviousClick();
    // Cancel on any step: leaves without a question when both paths are
    // empty, otherwise asks.
    void btCancel1Click();
    // The checks of steps 1, 2 and 5: true when the step may be left.
    bool CheckFolders();
    bool CheckDirections();
    bool CheckMinutes();
    void btNext1Click();
    void btNext2Click();
    void btNext3Click();
    void btNext4Click();
    void btNext5Click();
    // The OK buttons jump to step 6 (OK of step 1 and 2 with the direction
    // check).
    void btOK2Click();
    void btOK3Click();
    void btOK4Click();

    // ---- Rules of the steps ----
    void cbEasyLeftToRightClick();
    void cbEasySubfoldersClick();
    void cbEasySelectFoldersClick();
    void cbEasyDetectMovedClick();
    void cbEasyExactMirrorClick();
    void cbEasyAdjustOnLeftClick();
    void cbEasyAdjustOnRightClick();
    void cbEasySmartTrackingMouseUp();
    void cbEasyScheduleClick();
    void rbEasyRunEveryClick();
    void edEasyMinutesChange();
    void dtEasyChange();
    // The folder buttons and the remote-site buttons of step 1.
    void browse(bool Left);
    void editRemoteSite(bool Left);

    // ---- Controls ----
    QWidget *tsWelcome, *tsStep1, *tsStep2, *tsStep3, *tsStep4, *tsStep5, *tsStep6, *tsChooseProfile;
    // Welcome.
    QPushButton *btPerformNew, *btEasyEdit, *btEasyRun, *btEasyTimer, *btWizardAbout, *btWizardExit;
    THotLinkLabel* HotLinkLabel6;
    // Step 1.
    QLineEdit *edWizardLeftPath, *edWizardRightPath;
    QPushButton *btWizardBrowseLeft, *btWizardBrowseRight, *btWizFTPL, *btWizFTPR;
    // Steps 2 to 4 show both paths.
    TKrLabel *lbLeft1, *lbRight1, *lbLeft2, *lbRight2, *lbLeft3, *lbRight3;
    // Step 2.
    QCheckBox *cbEasyLeftToRight, *cbEasyRightToLeft, *cbEasySubfolders, *cbEasySelectFolders;
    // Step 3.
    QCheckBox *cbEasyDetectMoved, *cbEasyExactMirror;
    QLabel *Label55, *Label54;
    QRadioButton *cbEasyAdjustOnLeft, *cbEasyAdjustOnRight, *cbEasySmartTracking;
    // Step 4.
    QLineEdit *edEasyMasks, *edEasyExclusions;
    // Step 5.
    QCheckBox *cbEasySchedule, *cbEasyUA_OverwriteNewer, *cbEasyUA_DeleteFiles, *cbEasyRunUponShutdown;
    QRadioButton *rbEasyRunDaily, *rbEasyRunEvery;
    QTimeEdit* dtEasy;
    QLineEdit* edEasyMinutes;
    QLabel *lbEasyMinutes, *lbEasyUA;
    QGroupBox* gbExactMirrorModeMay;
    // Step 6.
    QLineEdit* edEasyProfileName;
    QPushButton *btEasySaveProfile, *btEasyRunNow;
    THotLinkLabel* HotLinkLabel7;
    // Choose page.
    QTreeWidget* eltProfiles;
    QPushButton *btEasyEditProfile, *btEasyRunProfile, *btEasyDeleteProfile, *btChooseCancel;
    // The navigation buttons of steps 1 to 6.
    QPushButton *btOK1, *btNext1, *btCancel1;
    QPushButton *btPrevious2, *btOK2, *btNext2, *btCancel2;
    QPushButton *btPrev3, *btOK3, *btNext3, *btCancel3;
    QPushButton *btPrev4, *btOK4, *btNext4, *btCancel4;
    QPushButton *btPrevious5, *btOK5, *btNext5, *btCancel5;
    QPushButton *btPrev6, *btCancel6;

private:
    void buildWelcome();
    void buildStep1();
    void buildStep2();
    void buildStep3();
    void buildStep4();
    void buildStep5();
    void buildStep6();
    void buildChoose();
    void connectRules();
    // The wizard's control of that name, or none.
    QWidget* own(const char* Name) const;
    bool updating() const;

    TProfilePages& pages_;
    QTabWidget& tabs_;
};
