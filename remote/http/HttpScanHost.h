#pragma once
// What the HTTP source needs of the preparation while it walks a site, and
// the profile's options for the walk. The preparation implements the host
// and hands it to the back-end (TdmCIShttp::SetScanHost); until then the
// default host keeps no local copies, takes no late entries and lets every
// name pass.
//
// Every path handed over is relative to the side's base folder, "/"
// separated, and made only of plain names (no "", ".", ".." components):
// the back-end has already dropped whatever a page could use to reach
// outside the base folder. A link to another host comes as a path below a
// folder named after that host.
#include "base/BaseTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class tSyncProfileBase;

struct THttpOptions {
    bool ParseAll = true;           // download and parse all HTML files
    int ParseLimit = 1000;          // pages parsed per run at most; 0 = no limit
    bool HeadRequests = true;       // enquire time stamp and size of files
    bool PreciseData = true;        // enquire when an index page gives rounded data
    bool DownloadIndexPages = true; // index pages of all folders
    bool AvoidDynamic = true;       // avoid downloading dynamic pages again
    bool PreferLocalCopy = false;   // take local copies as current
    // Links above the initial folder and to other domains: 0 ignore,
    // 1 download, 2 download and analyse.
    int AboveBaseFolder = 0;
    int OtherDomains = 0;
    static THttpOptions FromProfile(const tSyncProfileBase& Profile);
};

class THttpScanHost {
public:
    virtual ~THttpScanHost() = default;
    // The local copy of a page (a folder's page is its "$index.html"):
    // time, "text/html" or "unknown", size.
    virtual bool GetLocalCopyInfo(const QString& RelativePath, TDateTime& Time, QByteArray& ContentType,
                                  std::int64_t& Size);
    virtual bool LoadLocalCopy(const QString& RelativePath, QByteArray& Page);
    virtual bool SaveLocalCopy(const QString& RelativePath, const QByteArray& Page, TDateTime Time);
    // A file or folder found through a link outside the folder being
    // listed, handed over once the scan has passed its folder.
    virtual void AddLateEntry(const QString& RelativePath, bool AnalyseHtml, TDateTime Time,
                              std::int64_t Size, bool IsFolder, bool OtherDomain);
    // A name the masks left out.
    virtual void NoteFilteredItem(const QString& Name, bool CheckExisting);
    // The profile's masks; RelativePath is the item's path below the base.
    virtual bool MatchesFileMasks(const QString& Name, const QString& RelativePath, bool IsFolder);
    // Cancel was pressed while a folder was listed: the list is incomplete.
    virtual void ListBuildingInterrupted();
};
