/*
 * Shows TEmailOptionsBox over a main form prepared with given option bits, clicks its boxes and
 * reads back what was stored. Each user change must reach the stored setting, the flag array and
 * the combined number alike, except while the shared updating flag is raised. The second test
 * follows which boxes are enabled as others are switched.
 */
#include "ui/main/EmailOptionsBox.h"

#include "tests/app/AppFixture.h"
#include "tests/ui/widgets/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

namespace {

class EmailOptionsBox : public apptest::AppFixture {
protected:
    // The boxes as the flags of Bits show them.
    std::unique_ptr<TEmailOptionsBox> shown(std::int32_t Bits) {
        // The form holds the options twice, as single flags and as one number, so both are filled
        // alike: Bits 3 sets flags 0 and 1.
        for (int bit = 0; bit < 8; ++bit)
            main.EmailOnFlags[bit] = (Bits >> bit) & 1;
        main.EmailOptions = Bits;
        return std::make_unique<TEmailOptionsBox>(main, updating);
    }
    static QByteArray stored() { return setting("EmailOptions", "Main"); }

    TFSyncMainCommon main;
    // The box sees later changes of this member, so a test can raise it after the box was made.
    bool updating = false;
};

TEST_F(EmailOptionsBox, EachClickStoresTheBits) {
    auto box = shown(0);
    EXPECT_TRUE(stored().isEmpty());
    box->cbEmail->setChecked(true);
    EXPECT_EQ(stored(), "1");
    box->cbScheduledEmail->click();
    EXPECT_EQ(stored(), "3");
    EXPECT_TRUE(main.EmailOnFlags[0] && main.EmailOnFlags[1] && !main.EmailOnFlags[2]);
    EXPECT_EQ(main.EmailOptions, 3);

    // Switching e-mail off keeps the other choices.
    box = shown(1 | 2 | 32 | 128);
    EXPECT_TRUE(box->cbEmailConflict->isChecked());
    box->cbEmail->setChecked(false);
    // The start value is 1 + 2 + 32 + 128 = 163; taking off bit 1 for cbEmail leaves 162.
    EXPECT_EQ(stored(), "162");
    EXPECT_EQ(box->CollectEmailOptions(), 162);

    // The window's updates store nothing.
    updating = true;
    box->cbEmail->setChecked(true);
    box->cbManualEmail->setChecked(true);
    EXPECT_EQ(stored(), "162");
}

TEST_F(EmailOptionsBox, BoxesFollowTheGroupAndTheErrorBox) {
    auto box = shown(0);
    for (QWidget* w :
         std::initializer_list<QWidget*>{box->cbScheduledEmail, box->cbEmailLogfile, box->btEmailSettings,
                                         box->cbEmailOnlyWhenError, box->cbEmailConflict})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    box->cbEmail->setChecked(true);
    EXPECT_TRUE(box->cbEmailOnlyWhenError->isEnabled());
    EXPECT_TRUE(box->btEmailSettings->isEnabled());
    EXPECT_FALSE(box->cbEmailWhenFileReplaced->isEnabled());
    box->cbEmailOnlyWhenError->click();
    EXPECT_TRUE(box->cbEmailWhenFileReplaced->isEnabled());
    EXPECT_TRUE(box->cbEmailConflict->isEnabled());
    // 1 for cbEmail plus 32 for cbEmailOnlyWhenError.
    EXPECT_EQ(stored(), "33");

    int opened = 0;
    box->ShowEmailSettings = [&] { ++opened; };
    box->btEmailSettings->click();
    EXPECT_EQ(opened, 1);
    windowstest::Screenshot(*box, QStringLiteral("EmailOptionsBox"));
}

} // namespace
