/*
 * Carries what the remote back-ends have in common: keeping connection data, opening local files
 * for transfers, and turning FTP listing text into checked entries. FTPSetConnection only stores
 * values, which a later FTPConnect uses, and EnsureConnected opens the connection when none is up.
 * The file-name variants of download and upload open the local file and then pass the stream to
 * the virtual FTPGet or FTPPutLocal, so a derived class supplies the protocol part. ParseListing
 * refills the listing together with PathsInNames and RefusedNames, which therefore describe the
 * latest listing parsed. Progress and status go through Owner, which may be null.
 */
#include "remote/SyncFTP_BaseDM.h"

#include "base/KrutilsMessages.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"
#include "profile/SyncProfileBaseClass.h"

TdmSyncFTP_Base::TdmSyncFTP_Base() = default;

TdmSyncFTP_Base::~TdmSyncFTP_Base() = default;

void TdmSyncFTP_Base::FTPSetConnection(const QString& Scheme, const QString& Host, const QString& User,
                                       const QString& Password, const QString& Path, std::int32_t TimeoutMs,
                                       const TInternetProtocolSettings& NewSettings, bool ExclusiveLocal) {
    // The new secrets first, so that nothing logged in between shows them.
    std::vector<ProtocolLog::TSecret> secrets;
    secrets.emplace_back(Password);
    secrets.emplace_back(NewSettings.ProxyPassword);
    secrets.emplace_back(NewSettings.CertificatePassword);
    // The old secrets stay in secrets_ until the complete new list replaces them, so there is no
    // moment with neither set in place.
    secrets_ = std::move(secrets);
    ConnScheme = Scheme;
    ConnHost = Host;
    ConnUser = User;
    ConnPassword = Password;
    ConnPath = Path;
    ConnTimeoutMs = TimeoutMs;
    Settings = NewSettings;
    ExclusiveLocalAccess = ExclusiveLocal;
    // Runs last, so that an override sees every field above already holding its new value.
    ConnectionSet();
}

void TdmSyncFTP_Base::PrefetchListings(const QByteArray& Folders, bool Flag1, bool Flag2) {
    Q_UNUSED(Folders);
    Q_UNUSED(Flag1);
    Q_UNUSED(Flag2);
}

void TdmSyncFTP_Base::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                                 bool Resume) {
    platform::FileDevice file;
    platform::FileInfo info;
    // Resume skips this check because the partly downloaded file is expected to exist; the check
    // matters only for a fresh download that may not overwrite.
    if (!AllowOverwrite && !Resume && platform::statPath(LocalName, info))
        throw EKrFTPError(QStringLiteral("File exists: ") + LocalName);
    // A link put where the download goes is never written through.
    platform::OpenOptions o;
    o.access = platform::Access::Write;
    o.share = platform::Share::Read;
    // OpenAlways keeps the bytes already present, or creates the file when there is none;
    // CreateAlways starts from an empty file.
    o.disposition = Resume ? platform::Disposition::OpenAlways : platform::Disposition::CreateAlways;
    o.noFollow = true;
    // FTPGet resumes from the stream's end, so the position must be there first: with 300 bytes
    // present, writing goes on at offset 300. A failed seek is reported like a failed open.
    if (!file.openFile(LocalName, o, QIODevice::ReadWrite) || (Resume && !file.seek(file.size())))
        throw EKrFTPError(QStringLiteral("Cannot open ") + LocalName + QStringLiteral(": ") +
                          QString::fromUtf8(Krutils::LastErrorText(true, 0)));
    FTPGet(RemoteName, file, Resume);
}

void TdmSyncFTP_Base::FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName,
                                  std::int64_t Size, std::int64_t StartPos) {
    FTPPut(File, FileTime, RemoteName, Size, StartPos);
}

void TdmSyncFTP_Base::FTPPutFile(const QString& LocalName, const FileTime64* FileTime,
                                 const QString& RemoteName, std::int64_t Size, std::int64_t StartPos) {
    platform::FileDevice file;
    platform::OpenOptions how;
    how.access = platform::Access::Read;
    // FTPPutLocal expects a file opened with this share mode, so it is asked of the back-end and
    // not fixed here.
    how.share = LocalUploadShare();
    if (!file.openFile(LocalName, how, QIODevice::ReadOnly))
        throw EKrFTPError(QStringLiteral("Cannot open ") + LocalName + QStringLiteral(": ") +
                          QString::fromUtf8(Krutils::LastErrorText(true, 0)));
    // Goes through the virtual method and not straight to FTPPut, so that whatever an override
    // adds for disk files also applies to files opened by name.
    FTPPutLocal(file, FileTime, RemoteName, Size, StartPos);
}

void TdmSyncFTP_Base::EnsureConnected() {
    // An existing connection is left as it is. Otherwise the attempt gets 20000 ms and may show no
    // question; its exception passes through to the caller.
    if (!FTPConnected()) FTPConnect(20000, true);
}

bool TdmSyncFTP_Base::QueryFileInfo(const QString& Path, std::int64_t& Size, TDateTime& ModifiedDate,
                                    bool IsFolder) {
    Q_UNUSED(Path);
    Q_UNUSED(Size);
    Q_UNUSED(ModifiedDate);
    Q_UNUSED(IsFolder);
    // Size and ModifiedDate are left untouched, so a caller must not read them after false.
    return false;
}

bool TdmSyncFTP_Base::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    Q_UNUSED(RemoteName);
    Q_UNUSED(FileTime);
    return false;
}

// The result is a copy of the answers at this moment. NamesContainPaths by default returns
// PathsInNames, which ParseListing changes, so a copy taken before a listing can differ from one
// taken after it.
TBackEndCapabilities TdmSyncFTP_Base::Capabilities() {
    TBackEndCapabilities c;
    c.TimeSetMode = TimeSetMode();
    // Derived from the mode and not asked separately, so the two fields cannot disagree.
    c.CanSetTimes = c.TimeSetMode != 0;
    c.CanResume = CanResume();
    c.CanRename = CanRename();
    c.CanWrite = CanWrite();
    c.PreciseTimes = PreciseTimes();
    c.TimeResolutionSeconds = TimeResolutionSeconds();
    c.NamesContainPaths = NamesContainPaths();
    c.NamesRelativeToDir = NamesRelativeToDir();
    c.CheckSizeAfterTransfer = CheckSizeAfterTransfer();
    c.KeepNamesUntrimmed = KeepNamesUntrimmed();
    return c;
}

void TdmSyncFTP_Base::Status(const QString& Text, bool Pump) {
    if (ProtocolLog::IsOn()) ProtocolLog::Write(QStringLiteral("Status: ") + Text);
    // The log line is masked by ProtocolLog::Write, but the owner gets the text directly, so it
    // has to be masked here.
    if (Owner) Owner->ShowStatus(ProtocolLog::Mask(Text), Pump);
}

void TdmSyncFTP_Base::Work(bool Pump, std::int64_t Bytes) {
    if (Owner) Owner->Work(Pump, Bytes);
}

void TdmSyncFTP_Base::WorkBegin(std::int64_t StartPosition) {
    if (Owner) Owner->WorkBegin(false, StartPosition);
}

tSyncProfileBase* TdmSyncFTP_Base::OwnerRun() const {
    return Owner ? Owner->Run() : nullptr;
}

bool TdmSyncFTP_Base::ListingContains(const QString& Name, bool InSecondListing) const {
    const TRemoteListing* list = InSecondListing ? SecondListing.get() : Listing.get();
    if (!list) return false;
    // Entries may carry the encoded form of a name, so both forms are tried. For a name without
    // "?" the encoded form equals the name, which makes the whole comparison ignore case:
    // "Readme.txt" then also finds "README.TXT".
    const QString encoded = SyncFTP_BaseDM::EncodeQueryPart(Name);
    for (const TRemoteListItem& item : list->Items)
        if (item.FileName == Name || item.FileName.compare(encoded, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void TdmSyncFTP_Base::ParseListing(const QByteArray& ReplyText, std::unique_ptr<TRemoteListing>& Target,
                                   bool MachineFormat) {
    if (ProtocolLog::IsOn()) ProtocolLog::Write(QByteArrayLiteral("FTP directory received:\r\n") + ReplyText);
    if (RecursiveListing) Status(QStringLiteral("Verarbeite "), true);
    // Replaced before anything is parsed, so that entries of the previous listing cannot survive
    // an empty or unreadable reply. Target is non-null from here on, also when an exception leaves
    // this method.
    Target = std::make_unique<TRemoteListing>();
    PathsInNames = false;
    RefusedNames.clear();

    std::vector<QByteArrayView> lines = RemoteListing::SplitLines(ReplyText);
    size_t first = 0;
    // Leading lines of at most two bytes carry no entry and would otherwise be the first thing
    // format detection sees.
    while (first < lines.size() && lines[first].size() <= 2)
        ++first;
    lines.erase(lines.begin(), lines.begin() + qsizetype(first));
    bool anyText = false;
    for (const QByteArrayView l : lines)
        anyText = anyText || !l.trimmed().isEmpty();
    // Nothing but blanks means an empty folder, which is a valid result and no error. Past this
    // point lines holds at least one element, which the error sample below relies on.
    if (!anyText) return;

    const TListFormat format =
        MachineFormat ? TListFormat::Mlsd : RemoteListing::DetectFormat(lines, ListParserClass);
    // An undetected format counts as zero recognised lines, so it ends in the same exception as a
    // format that matched no line.
    const int recognised = format == TListFormat::None
                               ? 0
                               : RemoteListing::ParseLines(lines, format, *Target, ListedRoot,
                                                           SyncProfileBaseClass::CurrentTime());
    if (recognised == 0) {
        // The message quotes at most 80 bytes of the first remaining line, with control characters
        // shown as "?". The cast to unsigned keeps bytes above 127 from comparing as negative and
        // being replaced too.
        QByteArray sample = lines.front().first(std::min<qsizetype>(lines.front().size(), 80)).toByteArray();
        for (char& c : sample)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        throw EKrFTPError(QStringLiteral("Unknown listing format: ") + QString::fromLatin1(sample));
    }
    // Remembered only after lines were recognised, as the hint for the next detection; an MLSD
    // reply says nothing about the LIST format and leaves it alone.
    if (!MachineFormat) ListParserClass = format;

    // Kept items move down in place: a second vector as large as the listing
    // cost more than the parsing of large listings.
    std::vector<TRemoteListItem>& items = Target->Items;
    // Counts the kept items and is also the slot for the next one; it never runs ahead of the item
    // being read. If the second of three items is refused, the third moves to slot 1 and the final
    // erase drops one item.
    size_t keptCount = 0;
    for (TRemoteListItem& item : items) {
        // A reference, so the changes below alter the item itself. Doubled slashes need a loop
        // because one pass turns "a////b" into "a//b" and only the next gives "a/b".
        QString& name = item.FileName;
        // Only "/" separates the folders of a path in a listing. A backslash
        // is part of the name on the servers that list one: taken as a
        // separator (or two taken as one) it would name another file.
        while (name.contains(QLatin1String("//")))
            name.replace(QLatin1String("//"), QLatin1String("/"));
        if (!RemoteListing::IsSafeListedName(name, true)) {
            if (ProtocolLog::IsOn()) ProtocolLog::Write(QStringLiteral("Ignoring listed name: ") + name);
            RefuseListedName(name);
            // Skips the increment of keptCount, so the next kept item takes this slot.
            continue;
        }
        if (!PathsInNames && name.contains(u'/')) PathsInNames = true;
        if (ProtocolLog::IsOn())
            ProtocolLog::Write(QStringLiteral("Item found: ") + name + QStringLiteral(", type ") +
                               QString::number(item.ItemType));
        // A name that is empty or ends with ";" becomes "."; in the others "NOTES^.V2.TXT" becomes
        // "NOTES.V2.TXT".
        if (format == TListFormat::Vms) {
            // The caret escapes a dot in the names of that system.
            if (name.isEmpty() || name.endsWith(u';'))
                name = QStringLiteral(".");
            else
                while (name.contains(QLatin1String("^.")))
                    name.replace(QLatin1String("^."), QLatin1String("."));
        }
        // Until the first refusal, source and slot are the same object, and moving an item onto
        // itself could lose its contents.
        if (&items[keptCount] != &item) items[keptCount] = std::move(item);
        ++keptCount;
    }
    items.erase(items.begin() + qsizetype(keptCount), items.end());
}

void TdmSyncFTP_Base::RefuseListedName(const QString& Name) {
    if (Name != QLatin1String(".") && Name != QLatin1String("..")) RefusedNames.append(Name);
}

void TdmSyncFTP_Base::FormDestroy() {
    // Makes a second call harmless, for instance when several destructors of one class chain each
    // call it.
    if (destroyed_) return;
    destroyed_ = true;
    Listing.reset();
    SecondListing.reset();
    if (!ConnectedOnce) return;
    // This runs inside destructors, where an escaping exception would end the program.
    try {
        if (FTPConnected()) FTPDisconnect();
    } catch (...) {
        // Closing at the end: nothing left to report it to.
    }
}

namespace SyncFTP_BaseDM {

QString EncodeQueryPart(const QString& Name) {
    // Text before the first "?" keeps its separators: "a/b?c=d/e:1" becomes "a/b¿c=d´e·1". Each
    // replacement is one character for one, so the length stays the same.
    const qsizetype q = Name.indexOf(u'?');
    if (q < 0) return Name;
    QString r = Name;
    for (qsizetype i = q; i < r.size(); ++i) {
        if (r[i] == u'?')
            r[i] = QChar(0x00BF);
        else if (r[i] == u'/')
            r[i] = QChar(0x00B4);
        else if (r[i] == u':')
            r[i] = QChar(0x00B7);
    }
    return r;
}

bool IsKnownFeatList(const QByteArray& FeatReply) {
    static const char* const first[] = {"AUTH TLS",
                                        "CLNT",
                                        "EPRT",
                                        "EPSV",
                                        "MDTM",
                                        "MLST type*;size*;created;modify*;",
                                        "PASV",
                                        "PBSZ",
                                        "PROT",
                                        "REST STREAM",
                                        "SIZE",
                                        "SSCN",
                                        "TVFS",
                                        "UTF8",
                                        "XCRC \"filename\" SP EP",
                                        "XMD5 \"filename\" SP EP"};
    static const char* const second[] = {"AUTH TLS",
                                         "CCC",
                                         "CLNT",
                                         "CPSV",
                                         "EPRT",
                                         "EPSV",
                                         "MDTM",
                                         "MFCT",
                                         "MFMT",
                                         "MLST type*;size*;create;modify*;",
                                         "MODE Z",
                                         "PASV",
                                         "PBSZ",
                                         "PROT",
                                         "REST STREAM",
                                         "SIZE",
                                         "SSCN",
                                         "TVFS",
                                         "UTF8",
                                         "XCRC \"filename\" SP EP",
                                         "XMD5 \"filename\" SP EP",
                                         "XSHA1 \"filename\" SP EP"};
    // Yields one block of text with CR LF between the lines and no blanks, so "AUTH TLS" becomes
    // "AUTHTLS". The reply is stripped the same way below, which makes its indentation irrelevant.
    const auto joined = [](const auto& Lines) {
        QByteArray s;
        for (const char* l : Lines) {
            if (!s.isEmpty()) s += "\r\n";
            s += l;
        }
        return s.replace(" ", "");
    };
    static const QByteArray a = joined(first), b = joined(second);
    QByteArray reply = FeatReply;
    reply.replace(" ", "");
    // The whole block must occur unbroken, in the same order and letter case; one additional
    // feature line in the middle of the reply prevents the match.
    return reply.contains(a) || reply.contains(b);
}

} // namespace SyncFTP_BaseDM
