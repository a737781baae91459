#pragma once
// The zipped copy of a reference database: stored beside the base folders
// after a save, extracted before a load when it is the newest copy.
//
// Extraction writes only the one expected member, a regular file of
// database size at most, under its bare name, through a temporary file that
// is renamed into place; every other member is ignored with a run-log line.
// Archives are written anew as a whole, never in place and never from what
// stood at their name.
#include <QByteArray>
#include <QString>

#include <cstdint>

struct zip;

namespace SyncZIP {

// Largest member that extraction accepts: the largest database file.
inline constexpr std::int64_t MaxMemberSize = std::int64_t(4709392) * 456;

class TdmZIP {
public:
    TdmZIP();
    ~TdmZIP();
    TdmZIP(const TdmZIP&) = delete;
    TdmZIP& operator=(const TdmZIP&) = delete;

    // Folder into which ExtractAll puts files.
    QByteArray TargetFolder;
    // When not empty, the name under which the next file is stored; emptied
    // by every AddFileToArchive.
    QByteArray StoredNameOverride;
    // A file could not be processed.
    bool Failed = false;
    bool ShowProgress = false;

    // Opens an archive for extraction; never raises.
    bool OpenArchive(const QByteArray& ArchiveFileName);
    // The same for an archive already open for reading as Fd (a copy that
    // was checked through that descriptor): Fd is taken either way, closed
    // with the archive or at once when the archive cannot be opened.
    bool OpenArchiveFd(int Fd);
    // Extracts the member whose bare name is ExpectedName into Folder; other
    // members are ignored. True only when that member was written whole.
    bool ExtractAll(const QByteArray& Folder, const QString& ExpectedName);
    void CloseArchive();
    bool IsOpen() const { return archive_ != nullptr; }

    // Stores File (without its path) as the only member of a new archive
    // ArchiveName + ".zip": a new private file (0600) of the running
    // account, written under a temporary name and renamed into place. What
    // stood at that name is never read, nor are its mode or owner kept.
    // False when the file could not be stored or the archive not written.
    bool AddFileToArchive(const QByteArray& File, const QByteArray& ArchiveName, bool CopyTimeStamps,
                          bool ShowProgressWindow, bool Exclusive);

private:
    zip* archive_ = nullptr;
};

// The module of the calling thread: operations of several run threads never
// overlap on one archive object.
TdmZIP& dmZIP();

} // namespace SyncZIP
