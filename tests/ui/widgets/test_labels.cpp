/*
 * Checks the label family and the button: the text they show, where they place themselves and what
 * a click opens. The plain label tests compare ShownText and DotRun, which share the text, suffix
 * and dots between them. The automatic labels are tested through the edits that own them, since
 * moving, disabling or hiding an edit has to reach its label. Screen resolution and the link
 * opener are global overrides, so the fixtures reset them after each test.
 */
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/AutoLabel.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrLabel.h"
#include "ui/widgets/KrLabeledEdit.h"
#include "ui/widgets/MultiEditTool.h"
#include "ui/widgets/ScreenMetrics.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWidget>
#include <QtTest/QTest>

namespace {

TEST(KrButton, BoundsLieOnePixelInsideTheRealOnes) {
    TKrButton button(QStringLiteral("&Abbrechen"));
    // The given bounds grow by one pixel on each side: left 190 becomes 189 and width 97 becomes
    // 99. The getters undo this, so callers read back what they set.
    button.SetBounds(190, 31, 97, 21);
    EXPECT_EQ(button.geometry(), QRect(189, 30, 99, 23));
    EXPECT_EQ(QRect(button.Left(), button.Top(), button.Width(), button.Height()), QRect(190, 31, 97, 21));
    button.SetLeft(200);
    EXPECT_EQ(button.geometry(), QRect(199, 30, 99, 23));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Abbrechen"));
    // A doubled & stands for a literal one, a single & only marks the shortcut letter and is
    // dropped.
    EXPECT_EQ(TKrButton::PlainCaption(QStringLiteral("A && B &C")), QStringLiteral("A & B C"));
}

TEST(CustomLabel, LetterCaseAndSuffix) {
    struct Case {
        QString text;
        CL_CharCase charCase;
        QString suffix;
        bool suffixBefore;
        QString shown;
    };
    // Proper case lowers the other letters and raises the first one after a blank, hyphen,
    // apostrophe, opening bracket or slash. Upper-casing can lengthen the text, since ß becomes
    // SS. The suffix is added as it stands.
    const Case cases[] = {
        {QStringLiteral("hALLO wELT-nEU"),
         CL_CharCase::ccProperCase,
         {},
         false,
         QStringLiteral("Hallo Welt-Neu")},
        {QStringLiteral("o'NEIL (sEN.)/jUN"),
         CL_CharCase::ccProperCase,
         {},
         false,
         QStringLiteral("O'Neil (Sen.)/Jun")},
        // Only the listed separators start a word.
        {QStringLiteral("ab_cD:eF"), CL_CharCase::ccProperCase, {}, false, QStringLiteral("Ab_cd:ef")},
        {QStringLiteral("Größe"), CL_CharCase::ccUpperCase, QStringLiteral(":"), false,
         QStringLiteral("GRÖSSE:")},
        {QStringLiteral("Name"), CL_CharCase::ccLowerCase, QStringLiteral("* "), true,
         QStringLiteral("* name")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CL_CustomLabel label;
        label.SetCaption(c.text);
        label.SetCharCase(c.charCase);
        label.SetSuffix(c.suffix);
        label.SetSuffixBeforeDots(c.suffixBefore);
        EXPECT_EQ(label.ShownText(), c.shown);
    }
    CL_CustomLabel label;
    label.SetCaption(QStringLiteral("abc"));
    // The handler receives the text by reference, and its change shows up in the result.
    label.OnGetLabel = [](CL_CustomLabel&, QString& Text, QFont&) { Text += QStringLiteral("!"); };
    EXPECT_EQ(label.ShownText(), QStringLiteral("abc!"));
}

TEST(CustomLabel, DotLeaderFillsTheFreeWidth) {
    QWidget window;
    CL_CustomLabel label(&window);
    label.SetCaption(QStringLiteral("Server"));
    label.SetSuffix(QStringLiteral(":"));
    label.SetDotLeader(true);
    // Sizing to the text leaves no room for dots.
    EXPECT_TRUE(label.DotRun(300).isEmpty());
    EXPECT_EQ(label.ShownText(), QStringLiteral("Server:"));

    // Has to be off before the resize, because a label sized to its text has no free width to
    // fill.
    label.SetAutoSize(false);
    label.resize(200, 20);
    const QFontMetrics metrics(label.font());
    QString run = label.DotRun(200);
    // The suffix has moved into the dot run, so ShownText must leave it out or it would appear
    // twice.
    EXPECT_EQ(label.ShownText(), QStringLiteral("Server"));
    EXPECT_TRUE(run.startsWith(QStringLiteral(". . "))) << run.toStdString();
    EXPECT_TRUE(run.endsWith(QStringLiteral(" :"))) << "the suffix goes to the outer end";
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Server") + run), 200);
    // Together with the check before it this pins the length: the run fits into 200 pixels, and
    // one more ". " would exceed them.
    EXPECT_GT(metrics.horizontalAdvance(QStringLiteral("Server. ") + run), 200)
        << "one more pair would not fit";

    // Now the suffix stays with the text and the run holds dots only, so it ends in a pair.
    label.SetSuffixBeforeDots(true);
    run = label.DotRun(200);
    EXPECT_EQ(label.ShownText(), QStringLiteral("Server:"));
    EXPECT_TRUE(run.endsWith(QStringLiteral(". "))) << run.toStdString();

    label.SetLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    // Right alignment mirrors the whole line: the suffix goes in front of the text, and the pairs
    // become " ." so that the dots still run towards it.
    EXPECT_EQ(label.ShownText(), QStringLiteral(":Server"));
    EXPECT_TRUE(label.DotRun(200).startsWith(QStringLiteral(" ."))) << "right-aligned: dots behind the run";
    // Text filling the width: no dots.
    EXPECT_TRUE(label.DotRun(10).isEmpty());
}

class AutoLabelPlacement : public ::testing::Test {
protected:
    // The cases set their own resolution; without the reset the last one would apply to later
    // tests.
    void TearDown() override { ScreenMetrics::SetLogicalDpiForTests(0); }
};

// Offsets are given for 96 dpi and scaled: -80 at 120 dpi is 100 pixels, so the label starts at
// 200 - 100 = 100, and at 96 dpi at 120. Above the edit, -30 at 120 dpi gives 37.5, and the
// expected top of 13 is 50 - 37. An offset of 0 places the label automatically, ending 3 pixels
// left of the edit or directly on top of it. Beside the edit, the label starts 3 pixels lower and
// is 18 high, so both end at 71.
TEST_F(AutoLabelPlacement, BesideOrAboveTheEdit) {
    struct Case {
        const char* name;
        AL_AutoLabelKind kind;
        int relativePosition, dpi;
        // Expected: left, right end (exclusive), top, height; -1 = not checked.
        int left, right, top, height;
        Qt::Alignment horizontal;
    };
    // The edit lies at 200,50 sized 150 x 21.
    const Case cases[] = {
        {"left -80 at 120 dpi", AL_AutoLabelKind::albLeft, -80, 120, 100, 200, 53, 18, Qt::AlignLeft},
        {"left -80 at 96 dpi", AL_AutoLabelKind::albLeft, -80, 96, 120, 200, 53, 18, Qt::AlignLeft},
        {"left automatic", AL_AutoLabelKind::albLeft, 0, 120, -1, 197, 53, 18, Qt::AlignRight},
        // A positive offset keeps the label's own width.
        {"left +10", AL_AutoLabelKind::albLeft, 10, 96, 210, -1, 53, 18, Qt::AlignLeft},
        {"top automatic", AL_AutoLabelKind::albTop, 0, 96, 203, -1, -1, -1, Qt::AlignLeft},
        {"top -30 at 120 dpi", AL_AutoLabelKind::albTop, -30, 120, 203, -1, 13, -1, Qt::AlignLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenMetrics::SetLogicalDpiForTests(c.dpi);
        QWidget window;
        window.resize(400, 200);
        tKrLabeledEdit edit(&window);
        edit.setGeometry(200, 50, 150, 21);
        AL_AutoLabel& auto_ = *edit.AutoLabel();
        auto_.SetCaption(QStringLiteral("&Benutzername"));
        auto_.SetRelativePosition(c.relativePosition);
        auto_.SetKind(c.kind);
        const AL_Label* label = auto_.Label();
        ASSERT_NE(label, nullptr);
        const QRect r = label->geometry();
        // Sides that depend on the width or height of the text in the current font are left out
        // with -1.
        if (c.left >= 0) {
            EXPECT_EQ(r.left(), c.left);
        }
        if (c.right >= 0) {
            // left() + width() is the exclusive end; QRect::right() would be one less.
            EXPECT_EQ(r.left() + r.width(), c.right);
        }
        if (c.top >= 0) {
            EXPECT_EQ(r.top(), c.top);
        }
        if (c.height >= 0) {
            EXPECT_EQ(r.height(), c.height);
        }
        if (c.kind == AL_AutoLabelKind::albTop && c.relativePosition == 0) {
            EXPECT_EQ(r.top() + r.height(), 50) << "ends where the edit starts";
        }
        // The mask drops the vertical flags, which the table does not list.
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, c.horizontal);
        // The buddy makes the shortcut letter in the caption lead to the edit, and the accessible
        // name is the caption without its &.
        EXPECT_EQ(label->buddy(), &edit);
        EXPECT_EQ(edit.accessibleName(), QStringLiteral("Benutzername"));
    }
}

TEST_F(AutoLabelPlacement, TheLabelFollowsItsEdit) {
    QWidget window;
    window.resize(400, 120);
    tKrLabeledEdit edit(&window);
    edit.setGeometry(120, 20, 200, 21);
    edit.AutoLabel()->SetCaption(QStringLiteral("&Server"));
    edit.AutoLabel()->SetOptions(AL_AutoLabelOption::albOnlyFirstCharUpper);
    edit.AutoLabel()->SetKind(AL_AutoLabelKind::albLeft);
    AL_Label* label = edit.AutoLabel()->Label();
    window.show();
    windowstest::Screenshot(window, QStringLiteral("LabeledEdit"));

    edit.move(150, 60);
    // The automatic gap of 3 is kept: 150 - 3 = 147 across and 60 + 3 = 63 down.
    EXPECT_EQ(label->x() + label->width(), 147);
    EXPECT_EQ(label->y(), 63);
    edit.setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    edit.setEnabled(true);
    EXPECT_TRUE(label->isEnabled());
    edit.hide();
    // isHidden tells whether the label itself was hidden, whatever the state of its window.
    EXPECT_TRUE(label->isHidden());
    edit.show();
    EXPECT_FALSE(label->isHidden());

    edit.AutoLabel()->SetKind(AL_AutoLabelKind::albNone);
    // The local pointer label dangles from here on, so the check asks the edit for its label
    // again.
    EXPECT_EQ(edit.AutoLabel()->Label(), nullptr) << "freed when nobody needs it";
}

TEST_F(AutoLabelPlacement, ALabelCopiesItsModelAndItsColumn) {
    QWidget window;
    window.resize(400, 120);
    tKrLabeledEdit first(&window), second(&window);
    first.setGeometry(150, 10, 200, 21);
    second.setGeometry(180, 50, 170, 21);
    first.AutoLabel()->SetCaption(QStringLiteral("Name"));
    first.AutoLabel()->SetRelativePosition(-140);
    first.AutoLabel()->SetOptions(AL_AutoLabelOption::albDotLeader);
    first.AutoLabel()->SetSuffix(QStringLiteral(":"));
    first.AutoLabel()->SetKind(AL_AutoLabelKind::albLeft);
    second.AutoLabel()->SetCaption(QStringLiteral("Passwort"));
    // The second label gets neither dots nor a suffix of its own; both must come from the model.
    second.AutoLabel()->SetModel(&first);
    second.AutoLabel()->SetOptions(AL_AutoLabelOption::albAlignToModel);
    second.AutoLabel()->SetKind(AL_AutoLabelKind::albLeft);

    const AL_Label* model = first.AutoLabel()->Label();
    const AL_Label* label = second.AutoLabel()->Label();
    EXPECT_TRUE(model->Dependents().contains(second.AutoLabel()));
    EXPECT_TRUE(label->DotLeader());
    EXPECT_EQ(label->Suffix(), QStringLiteral(":"));
    // Another row: the label starts in the model's column and reaches its edit.
    EXPECT_EQ(label->x(), model->x());
    EXPECT_EQ(label->x() + label->width(), 180);

    // Moving the model's edit moves the dependent's label along.
    window.show();
    windowstest::Screenshot(window, QStringLiteral("LabeledEdit-Model"));
    // Only the first edit moves. The second label follows because it is registered among the model
    // label's dependents.
    first.move(120, 10);
    EXPECT_EQ(label->x(), model->x());
    // An edit cannot be its own model.
    second.AutoLabel()->SetModel(&second);
    // The call is ignored and the earlier model stays in place.
    EXPECT_EQ(second.AutoLabel()->Model(), &first);
}

TEST(KrLabelFit, LongPathsKeepBothEnds) {
    QWidget window;
    window.resize(300, 50);
    TKrLabel label(&window);
    label.setGeometry(10, 10, 150, 16);
    const QString path =
        QStringLiteral("/home/anna/Documents and Settings/Projekte/2026/Berichte/Quartal/Ende.txt");
    label.SetFittedCaption(path);
    const QString shown = label.text();
    // Only the displayed text is shortened; the whole path stays available here.
    EXPECT_EQ(label.FullCaption(), path);
    EXPECT_EQ(label.geometry(), QRect(10, 10, 150, 16)) << "the bounds stay";
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    // indexOf gives -1 if there is no ellipsis, and 0 would mean that nothing of the start was
    // kept. The checks below split the text at this place, so the test stops here otherwise.
    ASSERT_GT(cut, 0) << shown.toStdString();
    EXPECT_TRUE(path.startsWith(shown.left(cut)));
    EXPECT_TRUE(path.endsWith(shown.mid(cut + 1)));
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shown), 150);
    // A shortened caption uses size 7, one that fits keeps size 8, as the narrow label below
    // shows.
    EXPECT_EQ(label.font().pointSize(), 7);

    // A path a little too long loses a few characters before a slash near
    // the middle, which follows the ellipsis.
    const QString near = QStringLiteral("/home/anna/Dokumente/Projekte/Berichte/Ende.txt");
    TKrLabel tight(&window);
    // One pixel less than the path needs in Arial 7, the smallest possible overflow. It is
    // measured in that font because the shortened caption is drawn in it.
    tight.setGeometry(10, 10, QFontMetrics(QFont(QStringLiteral("Arial"), 7)).horizontalAdvance(near) - 1,
                      16);
    tight.SetFittedCaption(near);
    EXPECT_TRUE(tight.text().contains(QStringLiteral("\u2026/Projekte/Berichte/Ende.txt")))
        << tight.text().toStdString();
    // The cut falls inside "Dokumente": its beginning survives, and the ellipsis stands directly
    // before the next slash.
    EXPECT_TRUE(tight.text().startsWith(QStringLiteral("/home/anna/Dok")));

    // What fits stays whole in the normal font; a too-narrow label takes
    // the width its parent offers.
    TKrLabel narrow(&window);
    narrow.setGeometry(20, 30, 10, 16);
    narrow.SetFittedCaption(QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(narrow.text(), QStringLiteral("/tmp/a.txt"));
    // The parent is 300 wide and the label starts at 20; with 5 pixels left free at the right it
    // can grow from 10 to 275.
    EXPECT_EQ(narrow.width(), 300 - 20 - 5);
    EXPECT_EQ(narrow.font().pointSize(), 8);

    // Without a slash or a blank near the middle the middle is cut.
    TKrLabel plain(&window);
    plain.setGeometry(10, 10, 60, 16);
    plain.SetFittedCaption(QString(60, u'x') + QString(60, u'y'));
    EXPECT_TRUE(plain.text().startsWith(u'x') && plain.text().endsWith(u'y') &&
                plain.text().contains(QChar(0x2026)));
}

class HotLink : public ::testing::Test {
protected:
    void SetUp() override {
        // Records the addresses instead of handing them to the system, so no browser or mail
        // program starts during the tests.
        THotLinkLabel::SetOpener([this](const QUrl& Url) {
            opened.append(Url);
            return true;
        });
    }
    // The opener captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { THotLinkLabel::SetOpener(nullptr); }
    QList<QUrl> opened;
};

TEST_F(HotLink, FullUrlByType) {
    struct Case {
        TUrlType type;
        QString url, subject, body, full;
    };
    // Subject and body are percent-encoded, since their own characters would otherwise change the
    // address: & would begin a new field, # would start a fragment, and "50% Rabatt=ja" needs both
    // % and = escaped.
    const Case cases[] = {
        {TUrlType::utHttp, QStringLiteral("example.org"), {}, {}, QStringLiteral("http://example.org")},
        {TUrlType::utHttps, QStringLiteral("example.org/a"), {}, {}, QStringLiteral("https://example.org/a")},
        {TUrlType::utFile, QStringLiteral("/tmp/x"), {}, {}, QStringLiteral("file:///tmp/x")},
        {TUrlType::utNews, QStringLiteral("de.comp"), {}, {}, QStringLiteral("news:de.comp")},
        {TUrlType::utMail, QStringLiteral("a@x"), QStringLiteral("s"), QStringLiteral("b"),
         QStringLiteral("mailto:a@x?Subject=s&Body=b")},
        {TUrlType::utMail,
         QStringLiteral("a@x"),
         {},
         QStringLiteral("b"),
         QStringLiteral("mailto:a@x&Body=b")},
        {TUrlType::utMail, QStringLiteral("a@x"), QStringLiteral("Q&A #1"), QStringLiteral("50% Rabatt=ja"),
         QStringLiteral("mailto:a@x?Subject=Q%26A%20%231&Body=50%25%20Rabatt%3Dja")},
    };
    for (const Case& c : cases) {
        THotLinkLabel label;
        label.SetURLType(c.type);
        label.SetURL(c.url);
        label.SetMailSubject(c.subject);
        label.SetMailBody(c.body);
        EXPECT_EQ(label.FullURL(), c.full);
    }
    THotLinkLabel custom;
    custom.SetCustomURLType(QStringLiteral("sftp://"));
    custom.SetURL(QStringLiteral("host/dir"));
    // Synchronizing makes the label show the full address, prefix included, instead of a text of
    // its own.
    custom.SetSynchronize(true);
    custom.SetShowUrlHint(true);
    EXPECT_EQ(custom.text(), QStringLiteral("sftp://host/dir"));
    EXPECT_EQ(custom.toolTip(), QStringLiteral("sftp://host/dir"));
    custom.SetShowUrlHint(false);
    EXPECT_TRUE(custom.toolTip().isEmpty());
}

TEST_F(HotLink, ClicksOpenTheWholeMailOnlyWithHover) {
    THotLinkLabel label;
    label.setText(QStringLiteral("Support"));
    label.resize(100, 20);
    label.SetURLType(TUrlType::utMail);
    label.SetURL(QStringLiteral("support@example.org"));
    label.SetMailSubject(QStringLiteral("Fehler & Frage #12"));
    label.SetMailBody(QStringLiteral("Zeile 1\r\nZeile 2"));
    QSignalSpy clicked(&label, &THotLinkLabel::Clicked);

    // With Hover off a click is swallowed completely: nothing is opened and no signal is sent.
    label.Hover = false;
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(clicked.count(), 0) << "not even the click event";

    label.Hover = true;
    QTest::mouseClick(&label, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(clicked.count(), 1);
    // The mail program sees the whole subject and body.
    const QUrlQuery query(opened[0]);
    // Decoded again, the subject must be the original text. An unescaped & would have ended it
    // after "Fehler ".
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Subject"), QUrl::FullyDecoded),
              QStringLiteral("Fehler & Frage #12"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("Body"), QUrl::FullyDecoded),
              QStringLiteral("Zeile 1\r\nZeile 2"));
    // An unescaped # would have put the rest of the address, body included, into the fragment.
    EXPECT_TRUE(opened[0].fragment().isEmpty());

    // A blank address opens nothing but still reports the click.
    label.SetURL(QStringLiteral("  "));
    QTest::mouseClick(&label, Qt::LeftButton);
    // The count stays at 1 from the earlier click, while the signal has now been sent twice.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(SmallFont, ArialStandsInForTheMissingBitmapFont) {
    QWidget form;
    QLabel label(&form);
    // Comes first because it settles the font name that ApplySmallFont then uses.
    MultiEditTool::ChooseSmallFont(form);
    EXPECT_EQ(MultiEditTool::SmallFontName, QStringLiteral("Arial"));
    // Taken before the font is applied, since only the family may change and not the size.
    const int size = label.font().pointSize();
    MultiEditTool::ApplySmallFont(label);
    EXPECT_EQ(label.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(label.font().pointSize(), size);
}

} // namespace
