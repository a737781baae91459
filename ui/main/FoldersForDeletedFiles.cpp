#include "ui/main/FoldersForDeletedFiles.h"

#include "ui/main/DeletedFilesFolders.h"
#include "ui/main/DialogMaking.h"

#include <QGridLayout>
#include <QVBoxLayout>

using namespace DialogMaking;

TFFoldersForDeletedFiles::TFFoldersForDeletedFiles(TFSyncMainCommon* Main, QWidget* Parent)
    : tKrForm(QStringLiteral("TFFoldersForDeletedFiles"), Parent), main_(Main) {
    RestorePlacement = false;
    SavePlacementOnHide = false;
    DesignedFont(*this);
    setWindowTitle(QStringLiteral("Folders For Deleted Files"));
    setAccessibleName(windowTitle());

    auto* top = new QVBoxLayout(this);
    Label1 = Label("Label1", QStringLiteral("Ordner für gelöschte Dateien:"), this);
    top->addWidget(Label1);
    auto* grid = new QGridLayout;
    edDeletedFilesFolderL = Edit("edDeletedFilesFolderL", QStringLiteral("L:"), this);
    edDeletedFilesFolderR = Edit("edDeletedFilesFolderR", QStringLiteral("R:"), this);
    btDeletedFilesFolderL = FolderButton("btDeletedFilesFolderL", QStringLiteral("L:"), this);
    btDeletedFilesFolderR = FolderButton("btDeletedFilesFolderR", QStringLiteral("R:"), this);
    grid->addWidget(Label(nullptr, QStringLiteral("L:"), this), 0, 0);
    grid->addWidget(edDeletedFilesFolderL, 0, 1);
    grid->addWidget(btDeletedFilesFolderL, 0, 2);
    grid->addWidget(Label(nullptr, QStringLiteral("R:"), this), 1, 0);
    grid->addWidget(edDeletedFilesFolderR, 1, 1);
    grid->addWidget(btDeletedFilesFolderR, 1, 2);
    top->addLayout(grid);
    Label2 = Label("Label2",
                   QStringLiteral("Für FTP-, SSH- oder WebDAV-Server geben Sie\n"
                                  "bitte einen absoluten Pfad an (mit / beginnen)"),
                   this);
    top->addWidget(Label2);
    top->addStretch(1);

    btOK = Button("btOK", QStringLiteral("OK"), this);
    btOK->setDefault(true);
    KrButton1 = Button("KrButton1", QStringLiteral("Cancel"), this);
    top->addLayout(ButtonRow(btOK, KrButton1));
    connect(btDeletedFilesFolderL, &QPushButton::clicked, this, [this] { btDeletedFilesFolderLClick(); });
    connect(btDeletedFilesFolderR, &QPushButton::clicked, this, [this] { btDeletedFilesFolderRClick(); });
    connect(btOK, &QPushButton::clicked, this, &TFFoldersForDeletedFiles::accept);
    connect(KrButton1, &QPushButton::clicked, this, &TFFoldersForDeletedFiles::reject);
}

void TFFoldersForDeletedFiles::btDeletedFilesFolderLClick() {
    DeletedFilesFolders::BrowseFolder(this, DeletedFilesFolders::PagesOf(main_), true, edDeletedFilesFolderL);
}

void TFFoldersForDeletedFiles::btDeletedFilesFolderRClick() {
    DeletedFilesFolders::BrowseFolder(this, DeletedFilesFolders::PagesOf(main_), false,
                                      edDeletedFilesFolderR);
}

void TFFoldersForDeletedFiles::accept() {
    if (!DeletedFilesFolders::CheckFolders(DeletedFilesFolders::PagesOf(main_), edDeletedFilesFolderL,
                                           edDeletedFilesFolderR, nullptr))
        return;
    tKrForm::accept();
}
