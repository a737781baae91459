/*
 * Lets the user enter or browse for two folders for deleted files, one for L and one for R. The
 * browse buttons and the check on OK both hand the edits to the DeletedFilesFolders functions,
 * together with the pages obtained from the main window. The form closes with OK only if that
 * check passes, while Cancel skips it.
 */
#include "ui/main/FoldersForDeletedFiles.h"

#include "ui/main/DeletedFilesFolders.h"
#include "ui/main/DialogControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace DialogControls;

// Main is kept as a bare pointer and used at later clicks, so the main window must outlive this
// form.
TFFoldersForDeletedFiles::TFFoldersForDeletedFiles(TFSyncMainCommon* Main, QWidget* Parent)
    : tKrForm(QStringLiteral("TFFoldersForDeletedFiles"), Parent), main_(Main) {
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Folders For Deleted Files"));
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    Label1 = Label(this, "Label1", QStringLiteral("Ordner für gelöschte Dateien:"));
    top->addWidget(Label1);
    auto* grid = new QGridLayout;
    // The caption given here serves only as the accessible name; the visible "L:" is a separate
    // label added to the grid below, so a changed caption has to be changed in both places and at
    // the folder button.
    edDeletedFilesFolderL = Edit(this, "edDeletedFilesFolderL", QStringLiteral("L:"), 255, 320);
    edDeletedFilesFolderR = Edit(this, "edDeletedFilesFolderR", QStringLiteral("R:"), 255, 320);
    btDeletedFilesFolderL = FolderButton(this, "btDeletedFilesFolderL", QStringLiteral("L:"));
    btDeletedFilesFolderR = FolderButton(this, "btDeletedFilesFolderR", QStringLiteral("R:"));
    grid->addWidget(Label(this, nullptr, QStringLiteral("L:")), 0, 0);
    grid->addWidget(edDeletedFilesFolderL, 0, 1);
    grid->addWidget(btDeletedFilesFolderL, 0, 2);
    grid->addWidget(Label(this, nullptr, QStringLiteral("R:")), 1, 0);
    grid->addWidget(edDeletedFilesFolderR, 1, 1);
    grid->addWidget(btDeletedFilesFolderR, 1, 2);
    top->addLayout(grid);
    Label2 = Label(this, "Label2",
                   QStringLiteral("Für FTP-, SSH- oder WebDAV-Server geben Sie\n"
                                  "bitte einen absoluten Pfad an (mit / beginnen)"));
    top->addWidget(Label2);
    // Spare height goes between the hint and the buttons, so the buttons stay at the bottom when
    // the form is enlarged.
    top->addStretch(1);

    btOK = Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    KrButton1 = Button<QPushButton>(this, "KrButton1", QStringLiteral("Cancel"));
    top->addLayout(ButtonRow(btOK, KrButton1));
    connect(btDeletedFilesFolderL, &QPushButton::clicked, this, [this] { btDeletedFilesFolderLClick(); });
    connect(btDeletedFilesFolderR, &QPushButton::clicked, this, [this] { btDeletedFilesFolderRClick(); });
    // accept is virtual and overridden below, so OK passes through the folder check; reject on the
    // next line does not.
    connect(btOK, &QPushButton::clicked, this, &TFFoldersForDeletedFiles::accept);
    connect(KrButton1, &QPushButton::clicked, this, &TFFoldersForDeletedFiles::reject);
}

// The two handlers differ only in the flag and the edit: true goes with L, false with R. The two
// must be changed together, or a folder would be browsed for one side and entered for the other.
// The pages are fetched at each click, not remembered from construction.
void TFFoldersForDeletedFiles::btDeletedFilesFolderLClick() {
    DeletedFilesFolders::BrowseFolder(this, DeletedFilesFolders::PagesOf(main_), true, edDeletedFilesFolderL);
}

void TFFoldersForDeletedFiles::btDeletedFilesFolderRClick() {
    DeletedFilesFolders::BrowseFolder(this, DeletedFilesFolders::PagesOf(main_), false,
                                      edDeletedFilesFolderR);
}

void TFFoldersForDeletedFiles::accept() {
    // Returning without calling the base accept is what keeps the form open, with the entered text
    // still in the edits.
    if (!DeletedFilesFolders::CheckFolders(DeletedFilesFolders::PagesOf(main_), edDeletedFilesFolderL,
                                           edDeletedFilesFolderR, nullptr))
        return;
    tKrForm::accept();
}
