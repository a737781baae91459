// The option record: every scalar setting of a profile in one fixed-column
// text of 2,046 single-byte characters. Stored profiles of every earlier
// layout must keep loading, so the reader follows the format marker in
// column 1168 and the record's length. The layout is a stored format.
#include "profile/SyncProfileBaseClass.h"

#include "base/Basics.h"
#include "base/Exceptions.h"
#include "base/Hex.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

using namespace SyncProfileBaseClass;

namespace {

// The last piece starts at column 2043 and holds four flags, so 2043 + 4 - 1 = 2046. A new setting
// has to go into a filler or a spare bit, because every column after an inserted one would move.
constexpr int RecordLength = 2046;
// The reader compares this marker by character code ('!' before '#', '0' before '5') to decide
// which meaning a column has. If a column changes its meaning, the marker must rise to a higher
// code and the parser needs a branch for the old one.
constexpr char FormatMarker = '5';

// ---- Writing ----

// Appends the pieces in column order; a piece that does not start at its
// column is a fault of this file, never of the data.
class RecordWriter {
public:
    // Reserving the full length up front lets the appends run without reallocating.
    RecordWriter() { r_.reserve(RecordLength); }
    // Columns count from 1, so a piece for column 256 needs exactly 255 bytes before it. If a
    // piece comes out too short or too long, the next call throws, so the column named in the
    // message is the one after the faulty piece.
    void put(int Column, const QByteArray& Piece) {
        if (r_.size() != Column - 1)
            throw std::logic_error("option record: column " + std::to_string(Column) + " starts at " +
                                   std::to_string(r_.size() + 1));
        r_ += Piece;
    }
    // Hands out the buffer itself so that the builder can make its last replacement in place. The
    // builder's return then copies it, so nothing refers to the writer after it is gone.
    QByteArray& text() { return r_; }

private:
    QByteArray r_;
};

// Byte-exact pad or cut (stored forms and scrambled text are not UTF-8).
QByteArray rawPadOrCut(const QByteArray& Text, int Width) {
    // Width counts bytes. Text that is too long is cut without notice, possibly inside a
    // multi-byte character or an encoded sequence. FirstUnstorableField is the way to learn of
    // that beforehand.
    QByteArray out = Text.left(Width);
    if (out.size() < Width) out.append(QByteArray(Width - out.size(), ' '));
    return out;
}

// Exactly one character per flag is required, since groups such as columns 709 to 714 are built by
// joining these results.
QByteArray jn(bool V) {
    return SysUtilsW::BoolToJN(V);
}

// The largest width used here is 13, and 64 bits hold powers of ten up to W = 18.
std::int64_t pow10(int W) {
    std::int64_t p = 1;
    for (int i = 0; i < W; ++i)
        p *= 10;
    return p;
}

// Decimal, right-aligned; clamped so that it never outgrows its column.
QByteArray num(std::int64_t V, int Width) {
    // A minus sign takes one column, so the negative side gets one digit less: width 5 allows
    // -9999 to 99999, and width 1 allows 0 to 9.
    V = std::clamp<std::int64_t>(V, -(pow10(Width - 1) - 1), pow10(Width) - 1);
    return SysUtilsW::Int64ToStrWidth(V, Width);
}

// Left-aligned 64-bit number padded with blanks.
QByteArray long13(std::int64_t V) {
    // The same rule as in num for 13 columns: twelve digits after a minus sign, thirteen without
    // one.
    V = std::clamp<std::int64_t>(V, -(pow10(12) - 1), pow10(13) - 1);
    return rawPadOrCut(QByteArray::number(qlonglong(V)), 13);
}

// Text longer than the column loses its last characters. RecordReader::flt accepts either decimal
// separator, so both forms can be read back.
QByteArray flt(double V, int Width, int Decimals) {
    return rawPadOrCut(SysUtilsW::FloatToStrLocal(V, Width, Decimals), Width);
}

// The remainder in C++ keeps the sign of V, so M is added once more to land in 0 to M - 1:
// posMod(-1, 224) gives 223. M must be positive.
int posMod(std::int64_t V, int M) {
    return int(((V % M) + M) % M);
}

// Stores a small number as one character code; the reader subtracts the same K. With K = 132, -10
// becomes code 122. A sum that comes to 0 modulo 256 yields a NUL, which the builder later turns
// into a blank, so such a value does not survive.
QByteArray chr(std::int64_t V, int K) {
    return QByteArray(1, char(posMod(V + K, 256)));
}

// The first flag becomes bit 0, so the order of the list is part of the stored format. With K =
// 48, {true, false, true} gives 48 + 5 = 53. New flags may only be added at the end.
QByteArray bits(int K, std::initializer_list<bool> Flags) {
    int v = 0, i = 0;
    for (bool f : Flags)
        v |= int(f) << i++;
    return QByteArray(1, char(K + v));
}

// The width is cast to 8 bits, so it must not exceed 255. It counts UTF-8 bytes, not characters of
// the QString.
QByteArray ansi(const QString& Text, int Width) {
    return SysUtilsW::PadOrCut(Text.toUtf8(), std::uint8_t(Width));
}
QByteArray ansi8(const QByteArray& Text, int Width) {
    return SysUtilsW::PadOrCut(Text, std::uint8_t(Width));
}
// The encoded form is what has to fit the column, so a text with fewer characters than Width can
// still be cut.
QByteArray stored(const QString& Text, int Width) {
    return rawPadOrCut(SyncMangling::EncodeForStorage(Text), Width);
}
// A credential: padded to N, scrambled into N + 1 characters, padded to the
// column.
QByteArray scrambled(const QByteArray& Text, int N, int Width) {
    // N must equal the N given to RecordReader::unscrambled for the same column. For N = 15 in a
    // 20-character column, the scrambled text takes 16 characters and 4 blanks follow.
    return rawPadOrCut(KrLocalizations::ScrambleFixed(rawPadOrCut(Text, N), false), Width);
}
// The encoded form without padding. It goes inside a scrambled credential column, and
// FirstUnstorableField measures it.
QByteArray storedForm(const QString& Text) {
    return SyncMangling::EncodeForStorage(Text);
}
// The bytes are taken as UTF-8 first, because the encoder works on a QString.
QByteArray storedForm8(const QByteArray& Text) {
    return SyncMangling::EncodeForStorage(QString::fromUtf8(Text));
}

// When this holds, the credential columns of that side belong to the proxy, and the network
// connection has to give them up.
bool remoteWithProxy(const QString& Path, const TInternetProtocolSettings& P) {
    return Krutils::IsRemoteURL(Path) && P.ProxyType >= 1;
}

// ---- Reading ----

class RecordReader {
public:
    // Only a reference is kept, so the record must outlive the reader and has to be padded to its
    // final size beforehand.
    explicit RecordReader(const QByteArray& R) : r_(R) {}
    // The result is unsigned so that codes from 128 to 255 compare correctly with the thresholds
    // in the parser. The index is not checked here; the padding in ParseOptionRecord guarantees
    // columns up to 2045.
    unsigned ch(int Column) const { return static_cast<unsigned char>(r_.at(Column - 1)); }
    QByteArray txt(int Column, int Width) const { return r_.mid(Column - 1, Width); }
    // JNToBool of the one character, without a text for it.
    bool jn(int Column) const {
        // Any other character, a blank included, reads as false. Columns that have to default to
        // true therefore need a fill of 'J' or a test of their own.
        const unsigned c = ch(Column);
        return c == '1' || c == 'J' || c == 'j' || c == 'Y' || c == 'y';
    }
    // Default is used only when the text is blank or not a number. A readable number is returned
    // as it is, so limits are the caller's task.
    int num(int Column, int Width, int Default) const {
        bool ok = false;
        const int v = txt(Column, Width).trimmed().toInt(&ok);
        return ok ? v : Default;
    }
    std::int64_t long13(int Column, std::int64_t Default) const {
        bool ok = false;
        const qlonglong v = txt(Column, 13).trimmed().toLongLong(&ok);
        return ok ? v : Default;
    }
    // Returns false for blank, unreadable or infinite values. Value may already have been
    // overwritten by then, so callers must set their default after a false result and not before
    // the call.
    bool flt(int Column, int Width, double& Value) const {
        const QByteArray t = txt(Column, Width).trimmed();
        if (t.isEmpty()) return false;
        // The common case, a "." number, without asking the locale.
        bool ok = false;
        // "1.5" is settled here. "1,5" fails this conversion and goes on to the parser that
        // accepts any separator.
        Value = t.toDouble(&ok);
        if (ok && std::isfinite(Value) && !t.contains(',')) return true;
        try {
            Value = Krutils::StrToFloatAnySeparator(QString::fromLatin1(t), locale_);
            return std::isfinite(Value);
        } catch (const Exception&) {
            return false;
        }
    }
    // Bits of a B+K column; a character below K gives none.
    int bitsOf(int Column, int K) const { return ch(Column) >= unsigned(K) ? int(ch(Column)) - K : 0; }
    QString ansi(int Column, int Width) const {
        return QString::fromUtf8(Basics::TrimShort(txt(Column, Width)));
    }
    QByteArray ansi8(int Column, int Width) const { return Basics::TrimShort(txt(Column, Width)); }
    // The padding is removed before decoding, since it was added after encoding and is not part of
    // the encoded text.
    QString stored(int Column, int Width) const {
        return SyncMangling::DecodeFromStorage(trimTrailing(txt(Column, Width)));
    }
    // Takes N + 1 characters because scrambling lengthens the text by one, then removes the blanks
    // that padded the credential to N.
    QByteArray unscrambled(int Column, int N) const {
        return Basics::TrimA(KrLocalizations::UnscrambleFixed(txt(Column, N + 1), N));
    }
    bool blank(int Column, int Width) const { return Basics::TrimA(txt(Column, Width)).isEmpty(); }

    // Leading blanks are kept; only blanks and NULs at the end count as padding.
    static QByteArray trimTrailing(const QByteArray& T) {
        qsizetype n = T.size();
        while (n > 0 && (T.at(n - 1) == ' ' || T.at(n - 1) == '\0'))
            --n;
        return T.left(n);
    }

private:
    const QByteArray& r_;
    const QLocale locale_; // one per record: constructing it is not cheap
};

// Low and High are meant to be ASCII characters: a negative char would turn into a huge unsigned
// number and no code would match.
bool inRange(unsigned C, char Low, char High) {
    return C >= unsigned(Low) && C <= unsigned(High);
}

// Date text, and as the older layouts wrote them, the time text beside it.
bool tryDate(const QByteArray& Text, bool TimeOnly, TDateTime& Value) {
    // Value is assigned only when the conversion succeeds, so a failed attempt leaves it untouched
    // and another form of the text can be tried.
    try {
        const QString t = QString::fromUtf8(Text).trimmed();
        Value = TimeOnly ? Krutils::StrToTimeLenient(t) : Krutils::StrToDateLenient(t);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool tryDateTime(const QByteArray& Text, TDateTime& Value) {
    try {
        const QString t = QString::fromUtf8(Text).trimmed();
        // A blank column means that no date was stored, so it is refused before the lenient parser
        // can make something of it.
        if (t.isEmpty()) return false;
        Value = Krutils::StrToDateTimeLenient(t);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

// ---- Building ----

QByteArray tSyncProfileBase::BuildOptionRecord(bool ScrambleCredentials) {
    // Building changes the profile as well. Settings switched only temporarily go back to their
    // lasting state first, or the record would store the temporary one. The flags are cleared
    // afterwards so that a second build does not undo a later change by the user.
    if (TemporaryExactMirror) ExactMirror = false;
    if (TemporaryLeftToRightOff) LeftToRight = true;
    if (TemporaryRightToLeftOff) RightToLeft = true;
    TemporaryExactMirror = TemporaryLeftToRightOff = TemporaryRightToLeftOff = false;
    // The placeholder is written to the member too, not just to the record, so the profile and its
    // stored form agree. FirstUnstorableField makes the same substitution on a copy.
    if (LeftPath.trimmed().isEmpty()) LeftPath = QString::fromLatin1(NotSpecifiedPath);
    if (RightPath.trimmed().isEmpty()) RightPath = QString::fromLatin1(NotSpecifiedPath);
    // The proxy credentials and the network connection's share columns.
    if (remoteWithProxy(LeftPath, LeftProtocol)) LeftNetworkConnection.Active = false;
    // Each side has one pair of user and password columns for two possible owners. The flags in
    // columns 1217 and 1218 tell the reader who owns them, so Active has to be settled before
    // anything is written.
    if (remoteWithProxy(RightPath, RightProtocol)) RightNetworkConnection.Active = false;
    // Once an age limit differs from its neutral value (365000, 0, 0), the stored dates are set to
    // the widest range, so dates derived from the age do not end up in the record as if they were
    // fixed ones.
    if (AgeLessThanDays != 365000 || AgeOverDays != 0 || AgeHours != 0) {
        MinDate = 0;
        MaxDate = FarFutureDate;
    }

    const TNetworkConnection& ln = LeftNetworkConnection;
    const TNetworkConnection& rn = RightNetworkConnection;
    const TInternetProtocolSettings& lp = LeftProtocol;
    const TInternetProtocolSettings& rp = RightProtocol;

    RecordWriter w;
    // ScrambleCredentials affects only credentials inside the two paths. The separate credential
    // columns are scrambled whatever its value.
    w.put(1, stored(WrapUrlCredentials(LeftPath, ScrambleCredentials), 255));
    w.put(256, stored(WrapUrlCredentials(RightPath, ScrambleCredentials), 255));
    // A network user name is encoded and then scrambled, while a proxy user is scrambled as it
    // stands. The reader undoes the encoding only when Active is set, so both sides must change
    // together.
    w.put(511, scrambled(ln.Active ? storedForm(ln.UserName) : lp.ProxyUser, 48, 49));
    w.put(560, scrambled(rn.Active ? storedForm(rn.UserName) : rp.ProxyUser, 48, 49));
    w.put(609, ansi8(EmailRecipients, 100));
    w.put(709, jn(NoEmail) + jn(NoLogFiles) + jn(EmailOnlyOnError) + jn(PartialUpdating) +
                   jn(UseRemoteMd5Service) + jn(PartialFastMode));
    w.put(715, stored(ln.NetworkPath, 100));
    w.put(815, stored(rn.NetworkPath, 100));
    // Only the fact that a run-as user is set gets stored, not the account. Columns 948 to 964 and
    // 1993 to 2017, which held parts of the account in older layouts, are written as blanks.
    w.put(915, jn(!RunAsUser.trimmed().isEmpty()));
    w.put(916, stored(TargetDomain, 32));
    w.put(948, QByteArray(17, ' '));
    w.put(965, ansi8(rp.ClientCertificate, 20));
    // The clamp keeps the code within 1 to 255. Code 0 would be turned into a blank at the end and
    // read back as 32 - 132 = -100.
    w.put(985, chr(std::clamp(WarnDeletingFilesLimit, -131, 123), 132));
    w.put(986, jn(WarnDeletingFolder));
    w.put(987, chr(std::clamp(WarnDeletingFolderPercent, -131, 123), 132));
    w.put(988, num(MaxSecondsDifference, 5));
    w.put(993, jn(HandleMissedJobs));
    w.put(994, Krutils::EncodeDateTime5(ScheduleStart));
    w.put(999, num(RandomDelayMinutes, 5));
    // Protocols are stored from code 128 upwards so that the reader can tell them from the older
    // layouts, which packed the protocol into column 1755.
    w.put(1004, chr(lp.Options, 32) + chr(rp.Options, 32) + chr(lp.AuthOptions, 32) +
                    chr(rp.AuthOptions, 32) + chr(lp.Protocol, 128) + chr(rp.Protocol, 128) +
                    chr(lp.TimeStampMode, 48) + chr(rp.TimeStampMode, 48));
    w.put(1012, jn(RepeatMonthly));
    w.put(1013, jn(lp.AbsolutePath) + jn(rp.AbsolutePath));
    // An age that cannot be expressed in seconds is stored as the largest or smallest number that
    // six columns can hold, instead of making the whole save fail.
    std::int32_t ageSeconds = 0;
    try {
        ageSeconds = AgeHoursAsSeconds();
    } catch (const Exception&) {
        ageSeconds = AgeHours > 0 ? 999999 : -99999;
    }
    w.put(1015, num(ageSeconds, 6));
    w.put(1021, jn(IgnoreSmallTimeDifferences) + jn(IgnoreExactHourDifferences));
    w.put(1023, chr(RepeatSeconds >= 0 && RepeatSeconds <= 59 ? RepeatSeconds : 0, 32));
    w.put(1024, jn(Scheduled) + jn(RepeatSchedule));
    w.put(1026, Krutils::EncodeDateTime5(NextRun));
    // The reader takes codes up to 99 as "no offset", which covers a blank column. The lowest
    // offset that survives is therefore -24, stored as 100; -5 is stored as 119.
    w.put(1031, chr(lp.TimeZoneHours, 124) + chr(rp.TimeZoneHours, 124));
    w.put(1033, long13(MaxPackageSize));
    w.put(1046, num(RepeatDays, 4) + num(RepeatHours, 4) + num(RepeatMinutes, 4));
    w.put(1058, jn(CheckExistenceDuringCopying));
    w.put(1059, bits(32, {ZipWithoutTimestamp, ReplaceZipPackages, IgnoreTimeWindowOnWeekends}));
    w.put(1060, jn(DatabaseSafe));
    // Bit 0 is written as zero and not read. The third flag is stored inverted, so a blank column,
    // where no bit is set, reads as waiting for file access.
    w.put(1061, bits(32, {false, TolerateDisconnections, !WaitForFileAccess}));
    w.put(1062, num(WaitMinutes, 4));
    w.put(1066, jn(IncludeSubfolders) + jn(Unattended) + jn(RightToLeft) + jn(LeftToRight) + jn(DetectMoved) +
                    jn(SelectBaseFolderItems) + jn(ExactMirror) + jn(CreateEmptyFolders) +
                    jn(OverwriteReadOnly) + jn(OverwriteLarger) + jn(OverwriteNewer) + jn(MayDeleteFiles));
    // Three characters in base 224 hold at most 11,239,423, so a larger count is stored as that
    // number.
    w.put(1078, Krutils::EncodeInt3(std::clamp(CopyOnlyCount, 0, 224 * 224 * 224 - 1)));
    w.put(1081, chr(posMod(MaxBothNewPercent, 200), 32));
    w.put(1082, jn(UseWindowsCopyFunction));
    w.put(1083, QByteArray(1, LeftDriveKind) + QByteArray(1, RightDriveKind));
    w.put(1085, jn(NoDriveMissingEmail));
    w.put(1086, bits(48, {RestrictLeftToRight, RestrictRightToLeft}));
    w.put(1087, bits(48, {CacheDestination, DoubleCheckCacheHoles}));
    w.put(1088, flt(LastStart, 20, 10));
    w.put(1108, jn(RecycleOverwritten) + jn(RecycleDeleted) + jn(ProcessHiddenFiles) +
                    jn(SearchHiddenFolders) + jn(KeepMultipleVersions));
    w.put(1113, num(MaxVersions, 4));
    w.put(1117, jn(UseVersionsFolder) + jn(VersionsInOlderSubfolder));
    w.put(1119, ansi(VersionsFolder, 49));
    // Each layout is recognised by this one column, so nothing before it may ever change the total
    // width.
    w.put(1168, QByteArray(1, FormatMarker));
    w.put(1169, Krutils::EncodeTimeOfDay3(TimeWindowStart) + Krutils::EncodeTimeOfDay3(TimeWindowEnd));
    w.put(1175, bits(65, {AlwaysAppend, UseTimeWindow, StopRunningProfiles, LargerMeansNewer, DoNotDemangle,
                          AutoResume, UseUtc}));
    w.put(1176,
          chr(std::clamp(RefreshCacheEvery, 0, 100), 32) + chr(std::clamp(RefreshCountdown, 0, 100), 32));
    w.put(1178, SecurityOptions > 0 ? QByteArray(1, char((SecurityOptions | 0x20) & 0xFF)) : QByteArray(" "));
    w.put(1179, bits(65, {HtmlParseAll, HtmlHeadRequests, HtmlPreciseData, HtmlPreferLocalCopy,
                          HtmlAvoidDynamic, HtmlDownloadIndexPages, HtmlAssumeLocalFilesExist}));
    w.put(1180, Krutils::EncodeInt3(std::clamp(HtmlParseLimit, 0, 224 * 224 * 224 - 1)));
    // Two numbers from 0 to 15 share one character, the right side in the upper half. The sum may
    // pass 255 and wrap: left 5 and right 15 give 5 + 240 + 32 = 277, stored as 21.
    w.put(1183, chr(posMod(lp.ListCommand, 16) + 16 * posMod(rp.ListCommand, 16), 32));
    // Two values from 0 to 3 share one character: 1 and 2 give 1 + 8 + 32 = 41, and the reader
    // takes 9 apart into 1 and 2 again.
    w.put(1184, chr((HtmlAboveBaseFolder & 3) + 4 * (HtmlOtherDomains & 3), 32));
    w.put(1185, QByteArray(28, ' '));
    w.put(1213, jn(ln.Reconnect) + jn(rn.Reconnect) + jn(ln.Disconnect) + jn(rn.Disconnect) + jn(ln.Active) +
                    jn(rn.Active));
    w.put(1219, ansi(RightVolumeLabel, 30));
    w.put(1249, Krutils::EncodeDateTime5(LastSuccess));
    w.put(1254, jn(ZipDirectlyToDestination) + jn(CheckDestinationWriteable) + jn(CheckNetwork));
    w.put(1257, chr(posMod(PauseHours, 224), 32) + chr(posMod(PauseMinutes, 224), 32));
    w.put(1259, chr(MaxDeletePercent, 97));
    w.put(1260, jn(UnzipAll) + jn(AttributeComparison));
    w.put(1262, chr(lp.Security, 48) + chr(lp.SslVersion, 48) + chr(lp.AuthCommand, 48) +
                    chr(rp.Security, 48) + chr(rp.SslVersion, 48) + chr(rp.AuthCommand, 48));
    // The reader accepts only odd codes up to 63, so bit 0 is set in every stored value and 6
    // becomes 7. The blank that stands for "none" has the even code 32 and reads as 0.
    w.put(1268, ShareFlags >= 3 ? QByteArray(1, char((ShareFlags | 1) & 0xFF)) : QByteArray(" "));
    w.put(1269, jn(CacheRightFileList) + jn(UnattendedSpecialWarnings));
    w.put(1271, bits(48, {RetryBuildingFileList, RetryRunningProfile, RetryUntilSuccess, RetryOptionBit3}));
    w.put(1272, num(RetryAfterSeconds, 5));
    w.put(1277, jn(ObeySpeedLimit));
    w.put(1278, flt(SpeedLimit, 8, 3));
    w.put(1286, jn(FilterSizes));
    w.put(1287, long13(MinSize) + long13(MaxSize));
    w.put(1313, jn(FilterDates));
    w.put(1314, num(posMod(lp.Port, 100000), 5) + num(posMod(rp.Port, 100000), 5));
    // Only the presence of folder masks is recorded here; the reader puts it into HasFolderMasks.
    w.put(1324, jn(!FolderMasks.isEmpty()));
    w.put(1325, chr(BinaryComparison, 65));
    w.put(1326, jn(AdjustCase));
    // Older layouts hold 'J' (74) or 'N' (78) in this column. Four flags reach at most 48 + 15 =
    // 63 and cannot be mistaken for those; with a fifth flag, 48 + 26 would be 74.
    w.put(1327, bits(48, {DontReplaceFiles, DontScanDestination, DontAddFiles, AlwaysCopy}));
    w.put(1328, jn(VerifyResults));
    w.put(1329, bits(65, {FolderMasksWholeTree, FolderMasksWithSubfolders, TimeFilterFolders,
                          FollowJunctionPoints, SplitResourceForks}));
    w.put(1330, jn(CopyBackupFiles) + jn(AdjustFolderTimes) + jn(FlatRightSide) + jn(NewFolderEachDay) +
                    jn(WarnReadOnly) + jn(WarnLarger) + jn(WarnNewer) + jn(WarnDeletions));
    w.put(1338, chr(VolumeShadowing, 48));
    w.put(1339, jn(SimplifiedScheduling));
    w.put(1340, num(LegacyNumber1340, 2));
    w.put(1342, num(AgeLessThanDays, 8) + num(AgeOverDays, 8));
    w.put(1358, chr(MoveFilesMode, 48));
    w.put(1359, jn(LegacyFlag1359) + jn(RunUponShutdown) + jn(UseFavoritesFolder) + jn(LegacyFlag1362));
    w.put(1363, chr(RightFolderNaming, 65));
    w.put(1364, jn(AttributeFilter) + jn(AttributeFilterNone) + jn(AttributeFilterHidden) +
                    jn(AttributeFilterArchive) + jn(AttributeFilterSystem) + jn(AttributeFilterReadOnly));
    w.put(1370, chr(std::clamp(LegacyDigit1370, 0, 9), 48));
    w.put(1371, jn(LegacyFlag1371));
    w.put(1372, bits(32, {SmartTracking, DatabaseNotOnLeft, DatabaseNotOnRight, DatabaseNotInProgramFolder}));
    w.put(1373, jn(SmartTrackingCopy1));
    // The mode takes bits 0 to 2 and the four flags bits 3 to 6. Mode 5 with only the archive and
    // time check gives 48 + 5 + 16 = 69.
    w.put(1374, QByteArray(1, char(48 + (BothChangedMode & 7) + 8 * BothNewConflict +
                                   16 * BothNewCheckArchiveAndTime + 32 * DetectUnchangedLeft +
                                   64 * DetectUnchangedRight)));
    w.put(1375, jn(SmartTrackingCopy2));
    w.put(1376, chr(DeletionMode, 48));
    w.put(1377, jn(LegacyFlag1377));
    w.put(1378, ansi(LegacyText1378, 255));
    w.put(1633, jn(LegacyFlag1633));
    w.put(1634, scrambled(LegacySecret1634.toUtf8(), 15, 20));
    w.put(1654, jn(LegacyFlag1654));
    w.put(1655, num(LegacyNumber1655, 8));
    w.put(1663, Krutils::EncodeSmallByte(Weekdays));
    w.put(1664, chr(MovedFileMode, 48));
    w.put(1665, jn(LegacyFlag1665) + jn(LegacyFlag1666) + jn(LegacyFlag1667));
    w.put(1668, flt(MinDate, 15, 7) + flt(MaxDate, 15, 7));
    w.put(1698, jn(VersionsOlderTree) + jn(WarnMoving) + jn(RemoveEmptiedFolders) + jn(LegacyFlag1701));
    w.put(1702, chr(DatabasePlacement, 48));
    w.put(1703, ansi(ComputerName, 16));
    w.put(1719, rawPadOrCut(QByteArray::number(SystemVolumeSerial), 16));
    w.put(1735, jn(LegacyFlag1735) + jn(RunOptionFlag1736));
    w.put(1737, flt(SettingsChanged, 16, 6));
    w.put(1753, jn(TimeInCreatedFolderNames) + jn(DontMirrorTimestamps));
    // Base 64 also serves as a sign: the reader believes the protocol columns only when this
    // character has a code of 64 or more.
    w.put(1755, bits(64, {lp.Passive, rp.Passive, lp.ASCII, rp.ASCII}));
    // Bit 0x40 keeps the stored code away from the blank and the digits, which the reader takes as
    // 0. The bit stays in the value that is read back.
    w.put(1756, SecurityFlags > 0 ? QByteArray(1, char((SecurityFlags | 0x40) & 0xFF)) : QByteArray(" "));
    w.put(1757, Hex::LongintToHex(std::int32_t(DatabaseVolumeId)));
    w.put(1765, jn(DatabaseOnLeft) + jn(DatabaseOnRight));
    // One character carries two settings: 'K' means packages named with the profile, 'J' packages
    // without that, 'N' no packages. The naming choice is not kept while packages are off.
    w.put(1767, QByteArray(!UseZipPackages ? "N" : ZipNameWithProfile ? "K" : "J"));
    w.put(1768, num(FilesPerPackage, 5));
    w.put(1773, long13(MaxSizeForPackage));
    w.put(1786, num(MaxHourDifference, 4));
    w.put(1790, bits(48, {IgnoreTimestamp, IgnoreSeconds}));
    w.put(1791, jn(StoreTimestampsInNameRight) + jn(CompressIndividually));
    w.put(1793, num(posMod(EncryptionMethod, 10), 1));
    w.put(1794, scrambled(EncryptionPassword.toUtf8(), 63, 64));
    w.put(1858, jn(DecryptRightToLeft));
    w.put(1859, num(posMod(lp.ProxyType, 10), 1));
    w.put(1860, scrambled(lp.ProxyHost, 35, 36));
    w.put(1896, num(posMod(lp.ProxyPort, 100000), 5));
    // Markers below 34 kept the left proxy user in this column, so the reader looks at the marker
    // before it decides what the text is.
    w.put(1901, scrambled(storedForm8(rp.CertificatePassword), 24, 25));
    w.put(1926, scrambled(ln.Active ? storedForm(ln.Password) : lp.ProxyPassword, 24, 25));
    w.put(1951, num(posMod(rp.ProxyType, 10), 1));
    w.put(1952, scrambled(rp.ProxyHost, 35, 36));
    w.put(1988, num(posMod(rp.ProxyPort, 100000), 5));
    w.put(1993, QByteArray(25, ' '));
    w.put(2018, scrambled(rn.Active ? storedForm(rn.Password) : rp.ProxyPassword, 24, 25));
    w.put(2043,
          jn(MoveDeletedFiles) + jn(NeedArchiveFlags) + jn(ClearArchiveFlags) + jn(ZipViaRemoteService));

    QByteArray& record = w.text();
    // Each put checks only the pieces before it, so this is the one check that covers the last
    // piece.
    if (record.size() != RecordLength) throw std::logic_error("option record: wrong length");
    // A NUL can come from an unset drive kind or from a number whose code comes to 0. After this
    // step such a column reads as code 32.
    record.replace('\0', ' ');
    // The text is already complete here, so whatever this call does to the dates affects the
    // profile but not the record just built.
    ApplyRelativeDateFilter();
    return record;
}

// Names the first field whose stored form would be cut by BuildOptionRecord, or returns an empty
// string if they all fit. It repeats the builder's choices without changing the profile, so a
// width changed there must be changed here too. For scrambled fields the limit is N, not the
// column width.
QString tSyncProfileBase::FirstUnstorableField() const {
    const auto fits = [](const QByteArray& Bytes, int Width) { return Bytes.size() <= Width; };
    // Measured after the same steps as in the builder: placeholder for a blank path, credentials
    // wrapped, then encoded. The credentials are taken in their scrambled form.
    const auto path = [](const QString& P) {
        const QString p = P.trimmed().isEmpty() ? QString::fromLatin1(NotSpecifiedPath) : P;
        return storedForm(WrapUrlCredentials(p, true));
    };
    if (!fits(path(LeftPath), 255)) return QStringLiteral("LeftPath");
    if (!fits(path(RightPath), 255)) return QStringLiteral("RightPath");
    // The builder clears Active when a proxy owns the columns. This method is const, so it works
    // out the same result in a local variable.
    const bool leftActive = LeftNetworkConnection.Active && !remoteWithProxy(LeftPath, LeftProtocol);
    const bool rightActive = RightNetworkConnection.Active && !remoteWithProxy(RightPath, RightProtocol);
    if (leftActive && !fits(storedForm(LeftNetworkConnection.UserName), 48))
        return QStringLiteral("LeftNetworkConnection.UserName");
    // Only the credential that would be written is tested; the other one does not reach the record
    // and may have any length.
    if (!leftActive && !fits(LeftProtocol.ProxyUser, 48)) return QStringLiteral("LeftProtocol.ProxyUser");
    if (rightActive && !fits(storedForm(RightNetworkConnection.UserName), 48))
        return QStringLiteral("RightNetworkConnection.UserName");
    if (!rightActive && !fits(RightProtocol.ProxyUser, 48)) return QStringLiteral("RightProtocol.ProxyUser");
    if (!fits(EmailRecipients, 100)) return QStringLiteral("EmailRecipients");
    if (!fits(storedForm(LeftNetworkConnection.NetworkPath), 100))
        return QStringLiteral("LeftNetworkConnection.NetworkPath");
    if (!fits(storedForm(RightNetworkConnection.NetworkPath), 100))
        return QStringLiteral("RightNetworkConnection.NetworkPath");
    if (!fits(storedForm(TargetDomain), 32)) return QStringLiteral("TargetDomain");
    if (!fits(RightProtocol.ClientCertificate, 20)) return QStringLiteral("RightProtocol.ClientCertificate");
    if (!fits(VersionsFolder.toUtf8(), 49)) return QStringLiteral("VersionsFolder");
    if (!fits(RightVolumeLabel.toUtf8(), 30)) return QStringLiteral("RightVolumeLabel");
    if (!fits(LegacyText1378.toUtf8(), 255)) return QStringLiteral("LegacyText1378");
    // The limit is 15 although the column is 20 wide, because the text is cut to 15 before
    // scrambling.
    if (!fits(LegacySecret1634.toUtf8(), 15)) return QStringLiteral("LegacySecret1634");
    if (!fits(EncryptionPassword.toUtf8(), 63)) return QStringLiteral("EncryptionPassword");
    if (!fits(LeftProtocol.ProxyHost, 35)) return QStringLiteral("LeftProtocol.ProxyHost");
    if (!fits(RightProtocol.ProxyHost, 35)) return QStringLiteral("RightProtocol.ProxyHost");
    if (!fits(storedForm8(RightProtocol.CertificatePassword), 24))
        return QStringLiteral("RightProtocol.CertificatePassword");
    if (leftActive && !fits(storedForm(LeftNetworkConnection.Password), 24))
        return QStringLiteral("LeftNetworkConnection.Password");
    if (!leftActive && !fits(LeftProtocol.ProxyPassword, 24))
        return QStringLiteral("LeftProtocol.ProxyPassword");
    if (rightActive && !fits(storedForm(RightNetworkConnection.Password), 24))
        return QStringLiteral("RightNetworkConnection.Password");
    if (!rightActive && !fits(RightProtocol.ProxyPassword, 24))
        return QStringLiteral("RightProtocol.ProxyPassword");
    return QString();
}

// ---- Parsing ----

bool tSyncProfileBase::ParseOptionRecord(const QByteArray& Record) {
    // A record this short is refused before any member is touched. Beyond this point parsing is
    // lenient: missing or unreadable columns mostly get defaults, so a true result does not mean
    // that each column was valid.
    if (Record.size() <= 1066) return false;
    // The original length is kept because it tells the layouts apart, and the padding below hides
    // it.
    const qsizetype L = Record.size();
    QByteArray r = Record;
    // Only lengthens, so a call does nothing for a record that already reaches n. The calls must
    // run in ascending order. A record of 1500 characters gets blanks to 1662, the weekday
    // character at 1663, blanks to 1698, 'J' to 1701, and so on.
    const auto padTo = [&](qsizetype n, char c) {
        if (r.size() < n) r.append(QByteArray(n - r.size(), c));
    };
    padTo(1333, ' ');
    // Columns 1334 to 1337 are warnings, so a record that ends before them gets these warnings
    // switched on.
    padTo(1337, 'J');
    padTo(1662, ' ');
    padTo(1663, char(128)); // all seven weekdays under DecodeCharMinusOne
    padTo(1698, ' ');
    padTo(1701, 'J');
    padTo(1857, ' ');
    padTo(1858, 'J');
    padTo(2045, ' ');

    // From here on r must not change, as the reader refers to it. Column 2046 is not covered by
    // the padding and needs a length test of its own.
    const RecordReader R(r);
    // A record that ends before column 1168 has been padded there, so its marker reads as a blank,
    // code 32.
    const unsigned m = R.ch(1168);
    // A length of exactly 2047 counts as a short record here: its port, proxy and protocol columns
    // are ignored.
    const bool longRecord = L >= 1857 && L != 2047;
    const bool protocolColumns = longRecord && R.ch(1755) >= 64;
    TInternetProtocolSettings& lp = LeftProtocol;
    TInternetProtocolSettings& rp = RightProtocol;
    TNetworkConnection& ln = LeftNetworkConnection;
    TNetworkConnection& rn = RightNetworkConnection;

    // These are read only from marker '#' on. Clearing them first keeps values of a previously
    // loaded profile from staying behind.
    ln.NetworkPath.clear();
    rn.NetworkPath.clear();
    RunAsOtherUser = false;

    // Fields that other columns depend on come first.
    ln.Active = m >= unsigned('#') && R.jn(1217);
    // Active decides below whether the columns for user and password are decoded for the network
    // connection or handed to the proxy settings.
    rn.Active = m >= unsigned('#') && R.jn(1218);

    const auto readPath = [&](int column) {
        QString p =
            m < unsigned('!') ? Basics::TrimW(QString::fromUtf8(R.txt(column, 255))) : R.stored(column, 255);
        // The writer wraps the credentials and then encodes the path, so the reader decodes first
        // and unwraps second.
        p = UnwrapUrlCredentials(p);
        // Under Windows path rules a bare "D:" means the current folder of that drive, so the
        // delimiter is added to make it the root.
        if (p.size() == 2 && p.at(1) == QLatin1Char(':')) p += QChar(PathDelim);
        return p;
    };
    LeftPath = readPath(1);
    RightPath = readPath(256);

    if (longRecord && m >= 34) {
        const QByteArray left = R.unscrambled(511, 48);
        if (ln.Active)
            ln.UserName = SyncMangling::DecodeFromStorage(left);
        else
            lp.ProxyUser = left;
        const QByteArray right = R.unscrambled(560, 48);
        if (rn.Active)
            rn.UserName = SyncMangling::DecodeFromStorage(right);
        else
            rp.ProxyUser = right;
    }
    EmailRecipients = RecordReader::trimTrailing(R.txt(609, 100));
    NoEmail = R.jn(709);
    NoLogFiles = R.jn(710);
    EmailOnlyOnError = R.jn(711);
    PartialUpdating = R.jn(712);
    UseRemoteMd5Service = R.jn(713);
    PartialFastMode = R.jn(714);
    if (m >= unsigned('#')) {
        ln.NetworkPath = R.stored(715, 100);
        rn.NetworkPath = R.stored(815, 100);
    }
    if (m >= unsigned('1')) {
        // The record holds no account in these layouts, so RunAsUser, RunAsPassword and
        // RunAsDomain keep what they have.
        RunAsOtherUser = R.jn(915);
    } else if (m >= unsigned('#')) {
        // The run-as account of the layouts "#" to "0".
        if (Basics::TrimA(R.txt(915, 25)).size() > 1) {
            // Each part takes 25 scrambled characters: 915 to 939, 940 to 964, and 1993 to 2017
            // for the domain. An account whose name decodes to nothing does not count as one.
            RunAsUser = SyncMangling::DecodeFromStorage(R.unscrambled(915, 24));
            RunAsPassword = SyncMangling::DecodeFromStorage(R.unscrambled(940, 24));
            RunAsDomain = SyncMangling::DecodeFromStorage(R.unscrambled(1993, 24));
            RunAsOtherUser = !RunAsUser.isEmpty();
        }
    } else {
        RunAsUser.clear();
        RunAsPassword.clear();
        RunAsDomain.clear();
    }
    // In the layouts before '1' this range belonged to the run-as account, so reading it without
    // the marker test could turn part of a scrambled name into a domain.
    TargetDomain = m >= unsigned('3') ? R.stored(916, 32) : QString();
    if (m >= unsigned('$')) rp.ClientCertificate = R.ansi8(965, 20);
    if (m >= unsigned('&')) {
        WarnDeletingFilesLimit = int(R.ch(985)) - 132;
        WarnDeletingFolder = R.jn(986);
        WarnDeletingFolderPercent = int(R.ch(987)) - 132;
        // For markers '&' to '3' a stored 0 is replaced by -10 and -40. From '4' on, 0 is a value
        // of its own and is kept.
        if (m < unsigned('4')) {
            if (WarnDeletingFilesLimit == 0) WarnDeletingFilesLimit = -10;
            if (WarnDeletingFolderPercent == 0) WarnDeletingFolderPercent = -40;
        }
    } else {
        WarnDeletingFilesLimit = 10;
        WarnDeletingFolder = true;
        WarnDeletingFolderPercent = 40;
    }
    MaxSecondsDifference = R.num(988, 5, 2);
    HandleMissedJobs = R.jn(993);

    // NextRun before ScheduleStart, which falls back to it.
    if (m >= unsigned(' ')) {
        NextRun = Krutils::DecodeDateTime5(R.txt(1026, 5));
        // A record without a start time takes the next run as its start, which is why NextRun has
        // to be decoded first.
        ScheduleStart = R.blank(994, 5) ? NextRun : Krutils::DecodeDateTime5(R.txt(994, 5));
    } else {
        TDateTime day = 0, time = 0;
        bool ok = tryDate(R.txt(1026, 10), false, day);
        if (ok) {
            QByteArray t = R.txt(1036, 10);
            ok = tryDate(t, true, time);
            // The time was cut to ten characters and may have lost the end of its AM/PM mark.
            // "10:30:00 AM" was stored as "10:30:00 A" and gets "M", "9:30:00 a." gets "m.", and
            // "10:30:00 a" gets ".m.". The completed text is tried once more.
            if (!ok && t.size() == 10) {
                if (t.at(9) == 'A' || t.at(9) == 'P')
                    t += "M";
                else if ((t.at(8) == 'a' || t.at(8) == 'p') && t.at(9) == '.')
                    t += "m.";
                else if (t.at(9) == 'a' || t.at(9) == 'p')
                    t += ".m.";
                ok = tryDate(t, true, time);
            }
        }
        // A TDateTime counts days, so date and time can be added. If either is unreadable, the
        // next run becomes the coming midnight.
        NextRun = ok ? day + time : std::floor(nowLocal()) + 1;
    }
    RandomDelayMinutes = R.num(999, 5, 0);

    if (protocolColumns) {
        lp.Options = int(R.ch(1004)) - 32;
        rp.Options = int(R.ch(1005)) - 32;
        lp.AuthOptions = int(R.ch(1006)) - 32;
        rp.AuthOptions = int(R.ch(1007)) - 32;
        const int v1755 = int(R.ch(1755)) - 64;
        // Codes 128 to 135 are the newer form: the column holds the protocol and column 1755 only
        // the ASCII bits. Otherwise the protocol is in two bits of column 1755. With 1755 at code
        // 76 the value is 12: in the older form the left protocol is 3, in the newer one both
        // ASCII bits are set.
        const auto protocol = [&](int column, int shift, int asciiBit, TInternetProtocolSettings& p) {
            const unsigned c = R.ch(column);
            if (c >= 128 && c <= 135) {
                p.Protocol = int(c) - 128;
                p.ASCII = (v1755 >> asciiBit) & 1;
                if (m < unsigned('0') && p.Protocol == 6) p.ASCII = false;
            } else {
                p.Protocol = (v1755 >> shift) & 3;
                p.ASCII = false;
            }
        };
        protocol(1008, 2, 2, lp);
        protocol(1009, 4, 3, rp);
        const auto stampMode = [&](int column) {
            // Before marker '5' this was a yes/no flag, which maps to modes 1 and 0.
            return m < unsigned('5') ? int(R.jn(column)) : int(R.ch(column)) - 48;
        };
        lp.TimeStampMode = stampMode(1010);
        rp.TimeStampMode = stampMode(1011);
        lp.AbsolutePath = R.jn(1013);
        rp.AbsolutePath = R.jn(1014);
        lp.Passive = v1755 & 1;
        rp.Passive = (v1755 >> 1) & 1;
    } else {
        lp.Options = rp.Options = 0;
        lp.AuthOptions = rp.AuthOptions = 4;
        lp.TimeStampMode = rp.TimeStampMode = 0;
        lp.AbsolutePath = rp.AbsolutePath = false;
    }
    RepeatMonthly = R.jn(1012);
    // Stored in seconds, used in hours: 5400 becomes 1.5.
    AgeHours = R.num(1015, 6, 0) / 3600.0;
    IgnoreSmallTimeDifferences = R.jn(1021);
    IgnoreExactHourDifferences = R.jn(1022);
    RepeatSeconds = R.ch(1023) < unsigned('!') ? 0 : std::min(int(R.ch(1023)) - 32, 59);
    Scheduled = R.jn(1024);
    RepeatSchedule = R.jn(1025);
    const auto timeZone = [&](int column) {
        return m >= unsigned(' ') && R.ch(column) > 99 ? int(R.ch(column)) - 124 : 0;
    };
    lp.TimeZoneHours = timeZone(1031);
    rp.TimeZoneHours = timeZone(1032);
    MaxPackageSize = R.long13(1033, 5242880);
    if (MaxPackageSize < 4096) MaxPackageSize = 524288000;
    RepeatDays = R.num(1046, 4, 0);
    RepeatHours = R.num(1050, 4, 0);
    // Intervals beyond these limits are taken as damage: days and hours are reset and the
    // repetition is switched off, while the minutes are still read.
    if (RepeatDays > 400 || RepeatHours > 1200) {
        RepeatDays = RepeatHours = 0;
        RepeatSchedule = false;
    }
    RepeatMinutes = R.num(1054, 4, 0);
    CheckExistenceDuringCopying = m >= unsigned(')') ? R.jn(1058) : true;
    // Three generations share this column: flag bits from '2' on, a single yes/no for '+' to '1',
    // and nothing usable before that.
    if (m >= unsigned('2')) {
        const int b = R.bitsOf(1059, 32);
        ZipWithoutTimestamp = b & 1;
        ReplaceZipPackages = (b >> 1) & 1;
        IgnoreTimeWindowOnWeekends = (b >> 2) & 1;
    } else {
        ZipWithoutTimestamp = m >= unsigned('+') && R.jn(1059);
        ReplaceZipPackages = IgnoreTimeWindowOnWeekends = false;
    }
    DatabaseSafe = R.jn(1060);
    {
        const int b = R.bitsOf(1061, 32);
        TolerateDisconnections = (b >> 1) & 1;
        WaitForFileAccess = !((b >> 2) & 1);
    }
    WaitMinutes = R.num(1062, 4, 0);
    IncludeSubfolders = R.jn(1066);
    Unattended = R.jn(1067);
    RightToLeft = R.jn(1068);
    LeftToRight = R.jn(1069);
    DetectMoved = R.jn(1070);
    SelectBaseFolderItems = R.jn(1071);
    ExactMirror = R.jn(1072);
    CreateEmptyFolders = R.jn(1073);
    OverwriteReadOnly = R.jn(1074);
    OverwriteLarger = R.jn(1075);
    OverwriteNewer = R.jn(1076);
    MayDeleteFiles = R.jn(1077);
    CopyOnlyCount = m >= unsigned('*') ? Krutils::DecodeInt3(R.txt(1078, 3)) : 0;
    if (m >= unsigned(',')) {
        MaxBothNewPercent = int(R.ch(1081)) - 32;
        if (MaxBothNewPercent < 0 || MaxBothNewPercent > 100) MaxBothNewPercent = 1;
    }
    UseWindowsCopyFunction = m >= unsigned('-') && R.jn(1082);
    LeftDriveKind = char(R.ch(1083));
    RightDriveKind = char(R.ch(1084));
    NoDriveMissingEmail = R.jn(1085);
    {
        const int b = R.bitsOf(1086, 48);
        RestrictLeftToRight = b & 1;
        RestrictRightToLeft = (b >> 1) & 1;
    }
    if (m >= unsigned('-')) {
        const int b = R.bitsOf(1087, 48);
        CacheDestination = b & 1;
        DoubleCheckCacheHoles = (b >> 1) & 1;
    } else {
        CacheDestination = DoubleCheckCacheHoles = false;
    }
    {
        double v = 0;
        // The start time is tried as a number first, then as the date text of older records; if
        // both fail it is 0.
        if (R.flt(1088, 20, v))
            LastStart = v;
        else if (!tryDateTime(R.txt(1088, 20), LastStart))
            LastStart = 0;
        PreviousStart = LastStart;
    }
    RecycleOverwritten = R.jn(1108);
    RecycleDeleted = R.jn(1109);
    ProcessHiddenFiles = R.jn(1110);
    SearchHiddenFolders = R.jn(1111);
    KeepMultipleVersions = R.jn(1112);
    MaxVersions = R.num(1113, 4, 2);
    UseVersionsFolder = R.jn(1117);
    VersionsInOlderSubfolder = R.jn(1118);
    VersionsFolder = R.ansi(1119, 49);
    if (m >= 31) {
        TimeWindowStart = Krutils::DecodeTimeOfDay3(R.txt(1169, 3));
        TimeWindowEnd = Krutils::DecodeTimeOfDay3(R.txt(1172, 3));
    }
    {
        const int b = R.bitsOf(1175, 65);
        AlwaysAppend = b & 1;
        UseTimeWindow = (b >> 1) & 1;
        StopRunningProfiles = (b >> 2) & 1;
        LargerMeansNewer = (b >> 3) & 1;
        DoNotDemangle = (b >> 4) & 1;
        AutoResume = (b >> 5) & 1;
        UseUtc = (b >> 6) & 1;
    }
    if (m >= unsigned('-')) {
        RefreshCacheEvery = std::clamp(int(R.ch(1176)) - 32, 0, 100);
        RefreshCountdown = std::clamp(int(R.ch(1177)) - 32, 0, 100);
        SecurityOptions = int(R.ch(1178));
    } else {
        RefreshCacheEvery = RefreshCountdown = 0;
        SecurityOptions = 0;
    }
    if (m >= unsigned('.')) {
        const int b = R.bitsOf(1179, 65);
        HtmlParseAll = b & 1;
        HtmlHeadRequests = (b >> 1) & 1;
        HtmlPreciseData = (b >> 2) & 1;
        HtmlPreferLocalCopy = (b >> 3) & 1;
        HtmlAvoidDynamic = (b >> 4) & 1;
        HtmlDownloadIndexPages = (b >> 5) & 1;
        HtmlAssumeLocalFilesExist = (b >> 6) & 1;
        HtmlParseLimit = Krutils::DecodeInt3(R.txt(1180, 3));
        const int v = int(R.ch(1184)) - 32;
        HtmlAboveBaseFolder = std::uint8_t(v >= 0 ? v & 3 : 0);
        HtmlOtherDomains = std::uint8_t(v >= 0 ? (v >> 2) & 3 : 0);
    } else {
        HtmlParseAll = HtmlHeadRequests = HtmlPreciseData = HtmlAssumeLocalFilesExist =
            HtmlDownloadIndexPages = HtmlAvoidDynamic = true;
        HtmlPreferLocalCopy = false;
        HtmlParseLimit = 1000;
        HtmlAboveBaseFolder = HtmlOtherDomains = 0;
    }
    if (m >= unsigned('/')) {
        const unsigned c = R.ch(1183);
        lp.ListCommand = int(c & 15);
        // Undoes the wrap-around of the writer: for code 21, 21 + 224 = 245, and 245 >> 4 is 15.
        // The left side needs no correction, because adding 32 leaves the low four bits alone.
        rp.ListCommand = int(((c + 256 - 32) & 0xFF) >> 4);
    } else {
        QByteArray command;
        // Records before '/' have no such column, so the program-wide setting decides for both
        // sides: 5 if it has any text, otherwise 0.
        Krutils::ReadSetting("FTPCommand", "Main", command);
        lp.ListCommand = rp.ListCommand = command.isEmpty() ? 0 : 5;
    }
    ln.Reconnect = R.jn(1213);
    rn.Reconnect = R.jn(1214);
    ln.Disconnect = R.jn(1215);
    rn.Disconnect = R.jn(1216);
    RightVolumeLabel = R.ansi(1219, 30);
    LastSuccess = Krutils::DecodeDateTime5(R.txt(1249, 5));
    ZipDirectlyToDestination = R.jn(1254);
    CheckDestinationWriteable = R.jn(1255);
    CheckNetwork = R.jn(1256);
    PauseHours = int(R.ch(1257)) - 32;
    PauseMinutes = int(R.ch(1258)) - 32;
    MaxDeletePercent = int(R.ch(1259)) - 97;
    if (MaxDeletePercent < 0 || MaxDeletePercent > 100) MaxDeletePercent = 90;
    UnzipAll = R.jn(1260);
    AttributeComparison = R.jn(1261);
    const auto digitIn = [&](int column, char high) {
        return inRange(R.ch(column), '0', high) ? int(R.ch(column)) - 48 : 0;
    };
    const auto sslVersion = [&](int column) {
        // From '-' on, any code from '0' upwards is taken, so versions above 3 can be stored.
        // Older records are limited to 0 to 3.
        if (m >= unsigned('-')) return R.ch(column) >= unsigned('0') ? int(R.ch(column)) - 48 : 0;
        return digitIn(column, '3');
    };
    lp.Security = digitIn(1262, '2');
    lp.SslVersion = sslVersion(1263);
    lp.AuthCommand = digitIn(1264, '4');
    rp.Security = digitIn(1265, '2');
    rp.SslVersion = sslVersion(1266);
    rp.AuthCommand = digitIn(1267, '4');
    ShareFlags = int(R.ch(1268));
    // The blank written for "none" is even and ends up here as 0, as does any code above 63.
    if (!(ShareFlags & 1) || ShareFlags > 63) ShareFlags = 0;
    CacheRightFileList = R.jn(1269);
    UnattendedSpecialWarnings = m >= unsigned('&') ? R.jn(1270) : true;
    if (m >= unsigned('\'')) {
        const int b = R.bitsOf(1271, 48);
        RetryBuildingFileList = b & 1;
        RetryRunningProfile = (b >> 1) & 1;
        RetryUntilSuccess = (b >> 2) & 1;
        RetryOptionBit3 = (b >> 3) & 1;
    } else {
        const char c = char(R.ch(1271));
        // In the old single-character form everything but 'N' and '0', a blank included, means
        // retry; '2' also means until success.
        RetryBuildingFileList = c != 'N' && c != '0';
        RetryUntilSuccess = c == '2';
        RetryRunningProfile = RetryOptionBit3 = false;
    }
    RetryAfterSeconds = R.num(1272, 5, 30);
    ObeySpeedLimit = R.jn(1277);
    if (!R.flt(1278, 8, SpeedLimit)) SpeedLimit = 1.0;
    FilterSizes = R.jn(1286);
    MinSize = R.long13(1287, 0);
    MaxSize = R.long13(1300, 68719476736LL);
    FilterDates = R.jn(1313);
    if (longRecord) {
        lp.Port = R.num(1314, 5, 21);
        rp.Port = R.num(1319, 5, 21);
        // An unreadable port already became 21, the standard FTP port; a stored 0 or a negative
        // number is treated alike.
        if (lp.Port < 1) lp.Port = 21;
        if (rp.Port < 1) rp.Port = 21;
    }
    HasFolderMasks = R.jn(1324);
    BinaryComparison = std::uint8_t(inRange(R.ch(1325), 'A', 'B') ? R.ch(1325) - 65 : 0);
    AdjustCase = R.jn(1326);
    // These two letters mark the older single flag. They have to be ruled out first, or 'J' (74 -
    // 48 = 26) would be read as a set of bits.
    if (R.ch(1327) == unsigned('J') || R.ch(1327) == unsigned('N')) {
        DontReplaceFiles = R.jn(1327);
        DontAddFiles = AlwaysCopy = false;
    } else {
        const int b = R.bitsOf(1327, 48);
        DontReplaceFiles = b & 1;
        DontScanDestination = (b >> 1) & 1;
        DontAddFiles = (b >> 2) & 1;
        AlwaysCopy = (b >> 3) & 1;
    }
    VerifyResults = R.jn(1328);
    {
        const int b = R.bitsOf(1329, 65);
        FolderMasksWholeTree = b & 1;
        FolderMasksWithSubfolders = (b >> 1) & 1;
        // Filtering folders by time makes sense only with the date filter on, so FilterDates must
        // have been read before this line.
        TimeFilterFolders = ((b >> 2) & 1) && FilterDates;
        FollowJunctionPoints = (b >> 3) & 1;
        SplitResourceForks = (b >> 4) & 1;
    }
    CopyBackupFiles = R.jn(1330);
    AdjustFolderTimes = R.jn(1331);
    FlatRightSide = R.jn(1332);
    NewFolderEachDay = R.jn(1333);
    WarnReadOnly = R.jn(1334);
    WarnLarger = R.jn(1335);
    WarnNewer = R.jn(1336);
    WarnDeletions = R.jn(1337);
    VolumeShadowing = std::uint8_t(m >= unsigned('%') && inRange(R.ch(1338), '0', '3') ? R.ch(1338) - 48 : 1);
    SimplifiedScheduling = R.jn(1339);
    LegacyNumber1340 = R.num(1340, 2, 1);
    AgeLessThanDays = R.num(1342, 8, 365000);
    AgeOverDays = R.num(1350, 8, 0);
    {
        const unsigned c = R.ch(1358);
        // 'J' comes from the time when this was a yes/no flag and stands for mode 1.
        MoveFilesMode = std::uint8_t(inRange(c, '0', '4') ? c - 48 : c == unsigned('J') ? 1 : 0);
    }
    LegacyFlag1359 = R.jn(1359);
    RunUponShutdown = R.jn(1360);
    UseFavoritesFolder = R.jn(1361);
    LegacyFlag1362 = R.jn(1362);
    RightFolderNaming = std::uint8_t(inRange(R.ch(1363), 'A', 'D') ? R.ch(1363) - 65 : 2);
    AttributeFilter = R.jn(1364);
    AttributeFilterNone = R.jn(1365);
    AttributeFilterHidden = R.jn(1366);
    AttributeFilterArchive = R.jn(1367);
    AttributeFilterSystem = R.jn(1368);
    AttributeFilterReadOnly = R.jn(1369);
    LegacyDigit1370 = inRange(R.ch(1370), '0', '9') ? int(R.ch(1370)) - 48 : 1;
    LegacyFlag1371 = R.jn(1371);
    if (R.ch(1372) == unsigned('J') || R.ch(1372) == unsigned('N')) {
        SmartTracking = R.jn(1372);
        DatabaseNotOnLeft = DatabaseNotOnRight = DatabaseNotInProgramFolder = false;
    } else {
        const int b = R.bitsOf(1372, 32);
        SmartTracking = b & 1;
        DatabaseNotOnLeft = (b >> 1) & 1;
        DatabaseNotOnRight = (b >> 2) & 1;
        DatabaseNotInProgramFolder = (b >> 3) & 1;
    }
    SmartTrackingCopy1 = R.jn(1373);
    {
        const int v = int(R.ch(1374)) - 48;
        // Values from 6 upwards carry the flag bits, which exist only from marker ',' on. In an
        // older record such a value is not valid and the defaults below apply.
        if (v >= 0 && (v < 6 || m >= unsigned(','))) {
            BothChangedMode = std::uint8_t(v & 7);
            BothNewConflict = (v >> 3) & 1;
            BothNewCheckArchiveAndTime = (v >> 4) & 1;
            DetectUnchangedLeft = (v >> 5) & 1;
            DetectUnchangedRight = (v >> 6) & 1;
            // Records older than column 1081 had no limit of their own; a
            // limit read from 1081 is kept.
            if (m < unsigned(',')) {
                MaxBothNewPercent = 1;
                BothNewCheckArchiveAndTime = true;
            }
        } else {
            BothChangedMode = 5;
            BothNewCheckArchiveAndTime = true;
        }
    }
    SmartTrackingCopy2 = R.jn(1375);
    DeletionMode = std::uint8_t(inRange(R.ch(1376), '0', '3') ? R.ch(1376) - 48 : 0);
    LegacyFlag1377 = R.jn(1377);
    LegacyText1378 = R.ansi(1378, 255);
    LegacyFlag1633 = R.jn(1633);
    LegacySecret1634 = QString::fromUtf8(R.unscrambled(1634, 15));
    LegacyFlag1654 = R.jn(1654);
    LegacyNumber1655 = R.num(1655, 8, 3);
    if (LegacyNumber1655 == 0) LegacyNumber1655 = 3;
    try {
        Weekdays = m >= unsigned('(') ? Krutils::DecodeSmallByte(R.txt(1663, 1))
                                      : Krutils::DecodeCharMinusOne(R.txt(1663, 1));
    } catch (const Exception&) {
        // An undecodable character ends up as "no weekday", and the next step turns that into all
        // seven days, so a damaged column cannot leave the schedule without a day.
        Weekdays = 0;
    }
    if (Weekdays == 0) Weekdays = 0x7F;
    // The writer puts a flag in column 1330, so a blank means that the record is older or ended
    // before it. The mode then follows from the directions, which have been read by now: 0 for
    // left to right only, 1 otherwise.
    if (R.ch(1330) == unsigned(' '))
        MovedFileMode = LeftToRight && !RightToLeft ? 0 : 1;
    else
        MovedFileMode = std::uint8_t(inRange(R.ch(1664), '0', '4') ? R.ch(1664) - 48 : 2);
    LegacyFlag1665 = R.jn(1665);
    LegacyFlag1666 = R.jn(1666);
    LegacyFlag1667 = R.jn(1667);
    if (!R.flt(1668, 15, MinDate)) {
        TDateTime d = 0;
        // Older records kept the dates as text in columns that now hold ports and other settings.
        // The lower limit is moved to the start of its day.
        MinDate = tryDateTime(R.txt(1314, 10), d) ? std::floor(d) : 2.0;
    }
    if (!R.flt(1683, 15, MaxDate)) {
        TDateTime d = 0;
        // Adding almost a full day makes the upper limit include the whole of the last day.
        MaxDate = tryDateTime(R.txt(1324, 10), d) ? d + 0.9999999 : FarFutureDate;
    }
    VersionsOlderTree = R.jn(1698);
    WarnMoving = R.jn(1699);
    RemoveEmptiedFolders = R.jn(1700);
    LegacyFlag1701 = R.jn(1701);
    // Runs only after both the dates and the age settings have been read, since it works from the
    // finished values.
    ApplyRelativeDateFilter();
    DatabasePlacement = std::uint8_t(inRange(R.ch(1702), '0', '3') ? R.ch(1702) - 48 : 0);
    ComputerName = R.ansi(1703, 16);
    {
        // A number that does not fit 32 bits reads as unknown (0) rather than
        // ending the parse half-way.
        bool ok = false;
        const qulonglong v = R.txt(1719, 16).trimmed().toULongLong(&ok);
        SystemVolumeSerial = ok && v <= 0xFFFFFFFFULL ? std::uint32_t(v) : 0;
    }
    LegacyFlag1735 = R.jn(1735);
    RunOptionFlag1736 = R.jn(1736);
    if (!R.flt(1737, 16, SettingsChanged)) SettingsChanged = 0;
    // Any character other than the two flag letters means that the column was not in use, and the
    // setting defaults to on.
    TimeInCreatedFolderNames = R.ch(1753) == unsigned('J') || R.ch(1753) == unsigned('N') ? R.jn(1753) : true;
    DontMirrorTimestamps = R.jn(1754);
    {
        const unsigned c = R.ch(1756);
        SecurityFlags = c == unsigned(' ') || inRange(c, '0', '9') ? 0 : int(c);
    }
    {
        const QByteArray t = Basics::TrimA(R.txt(1757, 8));
        // The text goes to the hex conversion only if it is not empty and consists of hex digits
        // throughout; anything else means volume 0.
        bool ok = !t.isEmpty();
        for (char c : t)
            ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        DatabaseVolumeId = ok ? Hex::HexToLongword(t) : 0;
    }
    DatabaseOnLeft = R.jn(1765);
    DatabaseOnRight = R.jn(1766);
    UseZipPackages = R.ch(1767) == unsigned('J') || R.ch(1767) == unsigned('K');
    ZipNameWithProfile = R.ch(1767) == unsigned('K');
    FilesPerPackage = R.num(1768, 5, 250);
    if (FilesPerPackage < 1 || FilesPerPackage > 10000) FilesPerPackage = 250;
    MaxSizeForPackage = R.long13(1773, 5242880);
    if (MaxSizeForPackage < 100) MaxSizeForPackage = 5242880;
    MaxHourDifference = R.num(1786, 4, 1);
    if (R.ch(1790) == unsigned('J') || R.ch(1790) == unsigned('N')) {
        IgnoreTimestamp = R.jn(1790);
    } else {
        const int b = R.bitsOf(1790, 48);
        IgnoreTimestamp = b & 1;
        IgnoreSeconds = (b >> 1) & 1;
    }
    StoreTimestampsInNameRight = R.jn(1791);
    CompressIndividually = R.jn(1792);
    EncryptionMethod = R.num(1793, 1, 0);
    // The scrambled password occupies columns 1794 to 1857, hence this length. Unlike longRecord,
    // the test does not exclude a length of 2047.
    EncryptionPassword = L >= 1857 ? QString::fromUtf8(R.unscrambled(1794, 63)) : QString();
    DecryptRightToLeft = R.jn(1858);
    if (longRecord) {
        lp.ProxyType = R.num(1859, 1, 0);
        lp.ProxyHost = R.unscrambled(1860, 35);
        lp.ProxyPort = R.num(1896, 5, 21);
        if (lp.ProxyPort < 1) lp.ProxyPort = 21;
        rp.ProxyType = R.num(1951, 1, 0);
        rp.ProxyHost = R.unscrambled(1952, 35);
        rp.ProxyPort = R.num(1988, 5, 21);
        if (rp.ProxyPort < 1) rp.ProxyPort = 21;
        const QByteArray left = R.unscrambled(1926, 24);
        if (ln.Active)
            ln.Password = SyncMangling::DecodeFromStorage(left);
        else
            lp.ProxyPassword = left;
        const QByteArray right = R.unscrambled(2018, 24);
        if (rn.Active)
            rn.Password = SyncMangling::DecodeFromStorage(right);
        else
            rp.ProxyPassword = right;
        // Before marker 34 the proxy users were stored here. The certificate password and the
        // run-as domain use these columns only from higher markers on, so the meanings do not
        // collide.
        if (m < 34) {
            lp.ProxyUser = R.unscrambled(1901, 24);
            rp.ProxyUser = R.unscrambled(1993, 24);
        }
    }
    if (m >= unsigned('$'))
        rp.CertificatePassword = SyncMangling::DecodeFromStorage(R.unscrambled(1901, 24)).toUtf8();

    // Protocol members that the layout does not carry.
    if (!longRecord) {
        // Also removes what an earlier load left in these members, so a short record does not
        // inherit a foreign proxy.
        for (TInternetProtocolSettings* p : {&lp, &rp}) {
            p->ProxyHost.clear();
            p->ProxyUser.clear();
            p->ProxyPassword.clear();
            p->Port = p->ProxyPort = 21;
            p->Passive = p->ASCII = p->AbsolutePath = false;
            p->TimeStampMode = 0;
            p->AuthOptions = 4;
            p->Options = 0;
        }
    }
    if (R.ch(1755) < 64) {
        // A long record can get here as well, when column 1755 lacks its sign. Its ports and proxy
        // settings stay; only the protocol and its options go back to the defaults.
        for (TInternetProtocolSettings* p : {&lp, &rp}) {
            p->Passive = p->ASCII = p->AbsolutePath = false;
            p->Protocol = 0;
            p->TimeStampMode = 0;
            p->AuthOptions = 4;
            p->Options = 0;
        }
    }
    if (rp.ClientCertificate.isEmpty()) rp.ClientCertificate = "none";
    if (lp.AuthOptions == 0) lp.AuthOptions = 4;

    MoveDeletedFiles = R.jn(2043);
    NeedArchiveFlags = R.jn(2044);
    ClearArchiveFlags = R.jn(2045);
    // Column 2046 is beyond the padding, so the length must be tested before it is read. Shorter
    // records follow UseZipPackages, which has been set above.
    if (L < 2046)
        ZipViaRemoteService = UseZipPackages;
    else
        ZipViaRemoteService = R.jn(2046);

    if (L < 2045) {
        // Shorter records may hold the file masks in columns 511 to 765 and 766 to 1020; mid
        // counts from 0, hence 510 and 765. Masks that the profile already has are not
        // overwritten.
        if (FileMasks.isEmpty()) FileMasks = QString::fromUtf8(Basics::TrimShort(Record.mid(510, 255)));
        if (ExcludeMasks.isEmpty()) ExcludeMasks = QString::fromUtf8(Basics::TrimShort(Record.mid(765, 255)));
    }
    return true;
}
