/*
 * Keeps a caption label to the left of an edit or above it and styles it, if wanted, after another
 * label. The setters store a value and call UpdateLabel, which creates, styles and places the
 * label in one pass. SetModel enters this object in the dependents of the model's label, and
 * LabelChanged on that label then lays out each dependent again. The destructors and the destroyed
 * connection undo these links, so neither side keeps a pointer to something deleted.
 */
#include "ui/widgets/AutoLabel.h"

#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QLineEdit>

#include <cstdlib>

AL_Label::AL_Label(QWidget* Parent) : CL_CustomLabel(Parent) {}

AL_Label::~AL_Label() {
    // From here on LabelChanged does nothing, so no dependent lays itself out after a label that
    // is going away.
    FDestroying = true;
}

void AL_Label::AddDependent(AL_AutoLabel* Dependent) {
    if (!FDependents.contains(Dependent)) FDependents.append(Dependent);
}

void AL_Label::RemoveDependent(AL_AutoLabel* Dependent) {
    FDependents.removeAll(Dependent);
}

void AL_Label::LabelChanged() {
    if (FDestroying) return;
    // Runs over a copy, so a dependent that registers or leaves during its update cannot disturb
    // the loop.
    for (AL_AutoLabel* dependent : QList<AL_AutoLabel*>(FDependents))
        dependent->UpdateLabel();
}

AL_AutoLabel::AL_AutoLabel(QWidget* Edit) : QObject(Edit), FEdit(Edit) {}

AL_AutoLabel::~AL_AutoLabel() {
    // Must come first: the model's label would otherwise keep a dangling pointer to this object
    // and call it on its next change.
    forgetModel();
    // Each SetModel(nullptr) takes its entry out of this label's list, hence the copy and the
    // delete only after the loop.
    if (FLabel) {
        // Labels that copied this one fall back to their own style.
        for (AL_AutoLabel* dependent : QList<AL_AutoLabel*>(FLabel->Dependents()))
            dependent->SetModel(nullptr);
        delete FLabel.data();
    }
}

void AL_AutoLabel::SetKind(AL_AutoLabelKind Kind) {
    FKind = Kind;
    UpdateLabel();
}

void AL_AutoLabel::SetSuffix(const QString& Suffix) {
    FSuffix = Suffix;
    UpdateLabel();
}

void AL_AutoLabel::SetCaption(const QString& Caption) {
    FCaption = Caption;
    UpdateLabel();
}

void AL_AutoLabel::SetRelativePosition(int Position) {
    FRelativePosition = Position;
    UpdateLabel();
}

void AL_AutoLabel::SetMargin(int Margin) {
    FMargin = Margin;
    UpdateLabel();
}

void AL_AutoLabel::SetOptions(AL_AutoLabelOptionsSet Options) {
    FOptions = Options;
    UpdateLabel();
}

// Resolved again at each call. For a labelled edit, EnsureLabel creates the other label if there
// is none yet, so even an edit of kind albNone can serve as a model.
QLabel* AL_AutoLabel::modelLabel() const {
    if (!FModel) return nullptr;
    if (auto* label = qobject_cast<QLabel*>(FModel.data())) return label;
    // A labelled edit stands for its own label.
    if (auto* other = FModel->findChild<AL_AutoLabel*>(QString(), Qt::FindDirectChildrenOnly))
        return other->EnsureLabel();
    return nullptr;
}

void AL_AutoLabel::forgetModel() {
    if (FModelRegistered) FModelRegistered->RemoveDependent(this);
    FModelRegistered = nullptr;
    disconnect(FModelGone);
}

void AL_AutoLabel::SetModel(QWidget* Model) {
    // Turned down without any change: the own edit, the own label, and any model while other
    // labels depend on this one. A null Model passes in every case, which the destructor relies
    // on.
    if (Model && (Model == FEdit || (FLabel && (Model == FLabel.data() || !FLabel->Dependents().isEmpty()))))
        return;
    forgetModel();
    FModel = Model;
    if (QLabel* label = modelLabel()) {
        // Only an AL_Label keeps a list of dependents. Any other label is simply read again
        // whenever UpdateLabel runs here.
        if (auto* own = qobject_cast<AL_Label*>(label)) {
            own->AddDependent(this);
            FModelRegistered = own;
        } else {
            EnsureLabel();
        }
        // Watches the label and not Model, because for a labelled edit these are two objects and
        // the label can go first.
        FModelGone = connect(label, &QObject::destroyed, this, [this] {
            FModelRegistered = nullptr;
            FModel = nullptr;
            UpdateLabel();
        });
    }
    UpdateLabel();
}

AL_Label* AL_AutoLabel::EnsureLabel() {
    if (!FLabel) {
        // A sibling of the edit, so both geometries use the same coordinates. If the parent
        // deletes the label first, the QPointer turns null.
        FLabel = new AL_Label(FEdit->parentWidget());
        FLabel->AutoLabel = this;
    }
    return FLabel;
}

void AL_AutoLabel::UpdateLabel() {
    // A call that comes back here, say through LabelChanged while the label is being set up, ends
    // at once.
    if (FUpdating) return;
    FUpdating = true;
    // Resets the flag on every way out, the early return for albNone included.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FUpdating};

    if (FKind == AL_AutoLabelKind::albNone) {
        if (FLabel) {
            FLabel->hide();
            // A label that others copy from, or that has a model itself, is only hidden.
            if (FLabel->Dependents().isEmpty() && !FModel) delete FLabel.data();
        }
        return;
    }
    AL_Label* label = EnsureLabel();
    // setParent also hides the label; setHidden further down brings it back in step with the edit.
    if (label->parentWidget() != FEdit->parentWidget()) label->setParent(FEdit->parentWidget());
    label->SetAutoSize(true);
    label->SetLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->SetCaption(FCaption);
    label->SetSuffix(FSuffix);
    label->SetCharCase(FOptions & AL_AutoLabelOption::albOnlyFirstCharUpper ? CL_CharCase::ccProperCase
                       : FOptions & AL_AutoLabelOption::albLowerCase        ? CL_CharCase::ccLowerCase
                                                                            : CL_CharCase::ccNormal);
    const bool dots = FOptions.testFlag(AL_AutoLabelOption::albDotLeader);
    label->SetDotLeader(dots);
    label->SetSuffixBeforeDots(dots && FOptions.testFlag(AL_AutoLabelOption::albSuffixBeforeDots));

    QLabel* model = modelLabel();
    auto* customModel = qobject_cast<CL_CustomLabel*>(model);
    if (model) {
        label->setFont(model->font());
        label->SetLabelWordWrap(model->wordWrap());
        // A custom model overrides the dots, case and suffix set from the own options above. The
        // caption stays the own one.
        if (customModel) {
            label->SetShowAccelChar(customModel->ShowAccelChar());
            label->SetDotLeader(customModel->DotLeader());
            label->SetSuffixBeforeDots(customModel->SuffixBeforeDots());
            label->SetCharCase(customModel->CharCase());
            label->SetSuffix(customModel->Suffix());
        }
        if (FKind == AL_AutoLabelKind::albTop) {
            label->resize(label->width(), model->height());
            label->SetLabelAlignment((label->alignment() & Qt::AlignHorizontal_Mask) |
                                     (model->alignment() & Qt::AlignVertical_Mask));
        }
    }

    const QRect edit = FEdit->geometry();
    // At 144 dpi a position of -100 gives d = -150. With the edit at x 200, an albLeft label then
    // starts at 50, is 150 wide and ends where the edit begins. Position 0 instead right-aligns it
    // to end 3 pixels before the edit.
    const int d = FRelativePosition * ScreenMetrics::LogicalDpi() / 96;
    if (FKind == AL_AutoLabelKind::albLeft) {
        int left, width = label->width();
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (FRelativePosition != 0) {
            left = edit.left() + d;
            if (FRelativePosition < 0) width = -d;
        } else {
            horizontal = Qt::AlignRight;
            left = edit.left() - 3 - width;
        }
        label->SetAutoSize(false);
        label->SetLabelAlignment(horizontal | (label->alignment() & Qt::AlignVertical_Mask));
        // The margin lowers the top and shortens the height by the same amount, so the bottoms
        // stay level: an edit at y 40, 22 high, with margin 3 gives y 43 and height 19.
        label->setGeometry(left, edit.top() + FMargin, width, edit.height() - FMargin);
    } else {
        const int top = FRelativePosition != 0 ? edit.top() + d : edit.top() - label->height();
        label->SetAutoSize(false);
        label->move(edit.left() + FMargin, top);
    }

    label->SetFocusControl(FEdit);
    label->setEnabled(FEdit->isEnabled());
    // isHidden reports only the edit's own state; isVisible would also be false while a parent is
    // not shown.
    label->setHidden(FEdit->isHidden());
    FEdit->setAccessibleName(TKrButton::PlainCaption(FCaption));

    if (model) {
        // Replaces the horizontal alignment chosen for the position above, so it has to come after
        // the placement.
        label->SetLabelAlignment((label->alignment() & Qt::AlignVertical_Mask) |
                                 (model->alignment() & Qt::AlignHorizontal_Mask));
        label->setPalette(model->palette());
        if (FOptions.testFlag(AL_AutoLabelOption::albAlignToModel) &&
            model->parentWidget() == label->parentWidget()) {
            const bool sameRow = std::abs(model->y() - label->y()) <= model->height();
            const bool sameColumn = std::abs(model->x() - label->x()) <= model->width();
            QWidget* modelEdit = model->buddy();
            // On another row, a left label is stretched to start at the model's x and still end at
            // the edit: model x 10 and edit x 120 give a width of 110. On the same row, a top
            // label takes the model's y if both edits start at the same height.
            if (!sameRow) {
                if (model->x() < edit.left() && FKind == AL_AutoLabelKind::albLeft)
                    label->setGeometry(model->x(), label->y(), edit.left() - model->x(), label->height());
            } else if (!sameColumn && FKind == AL_AutoLabelKind::albTop && modelEdit &&
                       modelEdit->y() == edit.top()) {
                label->move(label->x(), model->y());
            }
        }
        label->setContextMenuPolicy(model->contextMenuPolicy());
        label->setToolTip(model->toolTip());
        label->setAutoFillBackground(model->autoFillBackground());
    }
}
