/*
 * Keeps a run's windows in memory so that tests can drive a profile and read back what it
 * displayed. The host publishes itself through RunWindows::Host and hands out a new fake window on
 * each request. Bars and labels given to the run are thin adapters that write into the window's
 * own control records, the same ones At returns. The fixture puts a scripted backend in place,
 * then stores, loads and executes a profile against it.
 */
#include "tests/ui/main/run/RunProgressSupport.h"

#include "app/RunSeam.h"
#include "base/Exceptions.h"
#include "kit/KitBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/SafetyConfirmations.h"

#include <stdexcept>

namespace runprogress {

namespace {

// The controls the real window has.
const char* const ControlNames[] = {"lbCopying",
                                    "lbFileNumber",
                                    "pbFileNumber",
                                    "lbTotalBytes",
                                    "pbTotalBytes",
                                    "lbTime",
                                    "Label2",
                                    "lbFromDir",
                                    "Label3",
                                    "lbToDir",
                                    "GroupBox1",
                                    "Memo1",
                                    "lbBytes",
                                    "pbBytes",
                                    "cbSpeedLimit",
                                    "lbErrors",
                                    "btDatabaseModeOff",
                                    "btPause",
                                    "btCancel",
                                    "lbCopyingZIPPackage",
                                    "pbCopyingZIPPackage"};

// Writes straight into the control record. The reference stays valid because map entries don't
// move and the window never removes one.
class FakeBar : public ProgressDisplay::tProgressBar {
public:
    explicit FakeBar(FakeCopyingStatus::Control& C) : c(C) {}
    void SetVisible(bool Visible) override { c.Visible = Visible; }
    void SetMax(int Max) override { c.Maximum = Max; }
    void SetPosition(int Position) override { c.Position = Position; }

private:
    FakeCopyingStatus::Control& c;
};

// Goes through SetText instead of the record, so captions set here also land in Texts and trigger
// OnText.
class FakeLabel : public TRunLabel {
public:
    FakeLabel(FakeCopyingStatus& W, const char* Name) : w(W), name(Name) {}
    void SetCaption(const QString& Caption) override { w.SetText(name.constData(), Caption); }

private:
    FakeCopyingStatus& w;
    QByteArray name;
};

} // namespace

FakeCopyingStatus::FakeCopyingStatus() {
    // Indexing creates each record with its defaults. Later lookups use At, which adds nothing, so
    // this list fixes the set of valid names.
    for (const char* name : ControlNames)
        controls_[name];
}

FakeCopyingStatus::~FakeCopyingStatus() = default;

FakeCopyingStatus::Control& FakeCopyingStatus::At(const char* Name) {
    auto it = controls_.find(Name);
    if (it == controls_.end()) throw std::logic_error(std::string("no control ") + Name);
    return it->second;
}

const FakeCopyingStatus::Control& FakeCopyingStatus::At(const char* Name) const {
    return const_cast<FakeCopyingStatus*>(this)->At(Name);
}

// The text is recorded before OnText runs, so the callback already sees the new state. A repeated
// caption is appended to Texts again.
void FakeCopyingStatus::SetText(const char* Control, const QString& Text) {
    FakeCopyingStatus::Control& c = At(Control);
    c.Text = Text;
    c.Texts << Text;
    if (OnText) OnText(Control, Text);
}

void FakeCopyingStatus::SetBarRange(const char* Bar, std::int64_t Minimum, std::int64_t Maximum) {
    Control& c = At(Bar);
    c.Minimum = Minimum;
    c.Maximum = Maximum;
}

// The adapter is made on first request and reused afterwards; the window owns it, so callers must
// not delete it.
ProgressDisplay::tProgressBar* FakeCopyingStatus::Bar(const char* Name) {
    auto& bar = bars_[Name];
    if (!bar) bar = std::make_unique<FakeBar>(At(Name));
    return bar.get();
}

TRunLabel* FakeCopyingStatus::Label(const char* Name) {
    // Called only for its exception: an unknown name fails before labels_ gets an entry.
    At(Name);
    auto& label = labels_[Name];
    if (!label) label = std::make_unique<FakeLabel>(*this, Name);
    return label.get();
}

FakeRunHost::FakeRunHost() {
    RunWindows::Host = this;
}

FakeRunHost::~FakeRunHost() {
    // The windows are destroyed with this host's members right after this body, so a pointer to
    // one of them must not stay behind.
    RunWindows::CopyingStatus = nullptr;
    RunWindows::Host = nullptr;
}

// Each window sits behind its own unique_ptr, so pointers handed out earlier survive growth of the
// vector.
TCopyingStatusAccess* FakeRunHost::CreateCopyingStatus() {
    Windows.push_back(std::make_unique<FakeCopyingStatus>());
    if (OnCreate) OnCreate(*Windows.back());
    return Windows.back().get();
}

std::int32_t FakeRunHost::ShowSpecialSafetyDialog(const tSyncProfileRun::TSafetyDialogContent& Content) {
    ++SafetyDialogs;
    if (SafetyAnswer) return SafetyAnswer(Content);
    return SafetyConfirmations::Show(Content, nullptr);
}

void ProfileRunFixture::SetUp() {
    TwoSidedFixture::SetUp();
    KitBackend::Install(&Backend);
    Main.LogFolder = LogFolder();
}

void ProfileRunFixture::TearDown() {
    // The profile goes first, while the backend and the base fixture are still in place.
    ran_.reset();
    KitBackend::Install(nullptr);
    TwoSidedFixture::TearDown();
}

// Destroys the previous profile first, so references from an earlier Ran() become invalid. A
// failed load marks the test as failed but doesn't stop the run. An Exception from the run becomes
// a test failure and false, with the profile still reachable through Ran(); other exception types
// pass through.
bool ProfileRunFixture::RunProfile() {
    ran_.reset();
    StoreProfile();
    ran_ = std::make_unique<tProfile>(&Main, Profile().ProfileName.toUtf8());
    EXPECT_TRUE(ran_->LoadFromStorage());
    ran_->StartTime = SyncProfileBaseClass::CurrentTime();
    if (BeforeRun) BeforeRun(*ran_);
    try {
        return RunSeam::Execute(*ran_, Unattended, false, false);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.message().toStdString();
        return false;
    }
}

} // namespace runprogress
