/*
 * Checks how a form keeps its position, size and maximized state in a text setting named "Pos"
 * plus its key. A test stores a value, or lets a form write one by hiding or closing, and then
 * shows a form with the same key to see what it applies. Settings outlive the forms, so blocks
 * within a test build on one another and their order matters. The fixture's 800 x 600 area gives
 * centring known results.
 */
#include "ui/widgets/KrForm.h"

#include "base/KrutilsSettings.h"
#include "ui/widgets/ScreenMetrics.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Reads the setting back, so the tests compare what was really written and not what the form still
// holds.
QByteArray stored(const QByteArray& Name) {
    QByteArray value;
    Krutils::ReadSetting(Name, Krutils::RegistrySection, value);
    return value;
}

// A window designed at 30,40 sized 200 x 100.
class tDesignedForm : public tKrForm {
public:
    // Where a stored value is not applied, these are the numbers the tests expect to see again.
    // The name also serves as the placement key until PlacementKey is changed.
    explicit tDesignedForm(const QString& Name, bool DialogBorder = false) : tKrForm(Name) {
        SetDialogBorder(DialogBorder);
        move(30, 40);
        resize(200, 100);
    }
};

class KrFormPlacement : public ::testing::Test {
protected:
    // In this area a 200 x 100 window is centred at (800 - 200) / 2 = 300 and (600 - 100) / 2 =
    // 250.
    void SetUp() override { ScreenMetrics::SetAvailableAreaForTests(QRect(0, 0, 800, 600)); }
    void TearDown() override { ScreenMetrics::SetAvailableAreaForTests(QRect()); }
};

TEST_F(KrFormPlacement, StoredValuesReopenTheWindow) {
    struct Case {
        const char* name;
        QByteArray value;
        bool dialogBorder, restoreDialogSize;
        QPoint pos;
        QSize size;
        bool maximized;
    };
    // A value is 22 characters long: four right-aligned fields of five for left, top, width and
    // height, then a blank and the state, 0 for normal or 2 for maximized. The length is judged
    // first; a value of the right length is then taken field by field, so one bad number does not
    // spoil the others.
    const Case cases[] = {
        {"normal", "  100   50  477  120 0", false, false, {100, 50}, {477, 120}, false},
        // Maximized: nothing else applied, the designed geometry underneath.
        {"maximized", "  100   50  477  120 2", false, false, {30, 40}, {200, 100}, true},
        {"left -20 applied", "  -20   50  477  120 0", false, false, {-20, 50}, {477, 120}, false},
        // The position stays as designed; the size still applies.
        {"left -21 not", "  -21   50  477  120 0", false, false, {30, 40}, {477, 120}, false},
        {"top -21 not", "  100  -21  477  120 0", false, false, {30, 40}, {477, 120}, false},
        {"left beyond desktop", "10000   50  477  120 0", false, false, {30, 40}, {477, 120}, false},
        // Another length: centred on the screen, the designed size.
        {"too short", "  100   50  477  120", false, false, {300, 250}, {200, 100}, false},
        {"too long", "100000   50  477  120 0", false, false, {300, 250}, {200, 100}, false},
        {"unreadable numbers keep the current ones",
         "  1x0   50  abc  120 0",
         false,
         false,
         {30, 50},
         {200, 120},
         false},
        {"dialog keeps its size", "  100   50  477  120 0", true, false, {100, 50}, {200, 100}, false},
        {"unless asked", "  100   50  477  120 0", true, true, {100, 50}, {477, 120}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Krutils::WriteSetting("PosFTest", c.value, Krutils::RegistrySection);
        tDesignedForm form(QStringLiteral("FTest"), c.dialogBorder);
        form.RestoreDialogSize = c.restoreDialogSize;
        // Keeps the form from writing its own placement over the setting when it goes away.
        form.SavePlacementOnHide = false;
        form.show();
        EXPECT_EQ(form.isMaximized(), c.maximized);
        if (c.maximized) {
            // A maximized window reports the screen's geometry, so the size it would return to is
            // compared instead.
            EXPECT_EQ(form.normalGeometry().size(), c.size);
        } else {
            EXPECT_EQ(form.pos(), c.pos);
            EXPECT_EQ(form.size(), c.size);
        }
        // The text is kept whenever the length is right, even if its position was refused, as with
        // left -21.
        EXPECT_EQ(form.PlacementText.isEmpty(), c.value.size() != 22);
    }
}

TEST_F(KrFormPlacement, HidingAndClosingWriteTheValue) {
    // Clears what an earlier run may have left, so the first form opens without a stored place.
    Krutils::DeleteSetting("PosFProgress", Krutils::RegistrySection);
    {
        tDesignedForm form(QStringLiteral("FProgress"));
        form.show();
        form.move(100, 50);
        form.resize(477, 120);
        form.hide();
        EXPECT_EQ(stored("PosFProgress"), "  100   50  477  120 0");
        // Closing a visible window writes too; the key may differ from the name.
        form.PlacementKey = "Other";
        form.show();
        form.move(120, 60);
        form.close();
        EXPECT_EQ(stored("PosOther"), "  120   60  477  120 0");
    }
    {
        // A maximized window stores its state and the place it returns to.
        tDesignedForm form(QStringLiteral("FProgress"));
        // Showing restores 100,50 and 477 x 120 from the block above; the close in between wrote
        // to PosOther. That is the place stored along with state 2.
        form.show();
        form.showMaximized();
        form.hide();
        EXPECT_EQ(stored("PosFProgress"), "  100   50  477  120 2");
    }
    {
        tDesignedForm form(QStringLiteral("FProgress"));
        form.SavePlacementOnHide = false;
        form.show();
        form.move(10, 10);
        form.hide();
        // Still the value from the second block: neither the move nor the hide reached the
        // setting.
        EXPECT_EQ(stored("PosFProgress"), "  100   50  477  120 2");
    }
}

TEST_F(KrFormPlacement, APositionTooWideForItsFieldIsDiscardedNextTime) {
    {
        tDesignedForm form(QStringLiteral("FFar"));
        form.show();
        form.move(100000, 50);
        form.resize(477, 120);
        form.hide();
        // 100000 needs six characters, which makes the value 23 long. The next form rejects it for
        // its length and is centred at its designed size.
        EXPECT_EQ(stored("PosFFar"), "100000   50  477  120 0");
    }
    tDesignedForm form(QStringLiteral("FFar"));
    form.show();
    EXPECT_TRUE(form.PlacementText.isEmpty());
    EXPECT_EQ(form.pos(), QPoint(300, 250));
}

TEST_F(KrFormPlacement, WithoutSelfPlacementTheAppliedPositionIsKept) {
    // Where the compositor places windows, the position a window reports is
    // not the one it was given; the stored one must survive.
    KrForm::SetCannotPlaceForTests(true);
    Krutils::WriteSetting("PosFWay", "  140   70  300  200 0", Krutils::RegistrySection);
    {
        tDesignedForm form(QStringLiteral("FWay"));
        form.show();
        // Makes the reported position differ from the applied 140,70. Writing the reported one
        // would store 0,0.
        form.move(0, 0);
        form.hide();
    }
    // Ends the forced state before the check, since it would otherwise carry over to later tests.
    KrForm::SetCannotPlaceForTests(std::nullopt);
    EXPECT_EQ(stored("PosFWay"), "  140   70  300  200 0");
}

TEST(KrFormCreate, CreateFormStoresTheWindowAndTheHandlerMayTurnRestoringOff) {
    Krutils::WriteSetting("PosFOff", "  100   50  477  120 0", Krutils::RegistrySection);
    class tOffForm : public tDesignedForm {
    public:
        tOffForm() : tDesignedForm(QStringLiteral("FOff")) {
            // Has to be set before DoCreate runs. The stored value is valid, so only this switch
            // explains why it is not loaded and the size stays 200 x 100.
            RestorePlacement = false;
            DoCreate();
        }
    };
    std::unique_ptr<tOffForm> form;
    KrForm::CreateForm(form);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->PlacementLoaded);
    form->SavePlacementOnHide = false;
    form->show();
    EXPECT_EQ(form->size(), QSize(200, 100));
}

} // namespace
